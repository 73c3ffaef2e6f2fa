#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace wmx {

// The program's own message box: a caption, a centred bold text and one "确定" button.
class TMy_Showmessage_Form : public QDialog {
    Q_OBJECT
public:
    explicit TMy_Showmessage_Form(QWidget* parent = nullptr);
    void My_Showmessage(const QString& Caption, const QString& Text);
    void ButtonEClick();

    QLabel* TextLabel_M;
    QPushButton* ButtonE;
};

}  // namespace wmx
