#pragma once
// A few rows of live readouts in columns, the first cell of each row in its own colour. Painted
// directly: a new text repaints the table, and only a new number of rows lays the window out
// again (a rich-text label does that for every new number, which costs more than the numbers).
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace wmx {

class ReadoutTable : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QColor colour;  // of the first cell
        QStringList cells;
    };
    explicit ReadoutTable(QWidget* parent = nullptr);

    void setRows(std::vector<Row> rows);
    void setPlaceholder(const QString& text);  // shown while there are no rows
    QString text() const;                       // cells joined by spaces, rows by line breaks

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<Row> rows_;
    QString placeholder_;
};

}  // namespace wmx
