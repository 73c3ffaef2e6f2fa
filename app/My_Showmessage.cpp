/*
 * A modal message dialog. The constructor builds a bold, word-wrapped, centred label above a
 * single confirm button. My_Showmessage then sets the caption and text, sizes the dialog to the
 * text, centres it on its parent and blocks in exec() until ButtonEClick accepts it.
 */
#include "My_Showmessage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wmx {

// The customize hint with only the title hint gives a title bar that requests no close or minimise
// buttons.
TMy_Showmessage_Form::TMy_Showmessage_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("My_Showmessage_Form");
    setWindowTitle(QStringLiteral("Wavemonix"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    lay->setSpacing(2);
    TextLabel_M = new QLabel(this);
    TextLabel_M->setObjectName("TextLabel_M");
    TextLabel_M->setAlignment(Qt::AlignCenter);
    TextLabel_M->setWordWrap(true);
    QFont f = TextLabel_M->font();
    f.setBold(true);
    TextLabel_M->setFont(f);
    ButtonE = new QPushButton(QStringLiteral("确定"), this);
    ButtonE->setObjectName("ButtonE");
    lay->addWidget(TextLabel_M, 1);
    lay->addWidget(ButtonE);
    setMinimumSize(228, 79);
    resize(228, 79);
    connect(ButtonE, &QPushButton::clicked, this, &TMy_Showmessage_Form::ButtonEClick);
}

void TMy_Showmessage_Form::My_Showmessage(const QString& Caption, const QString& Text)
{
    setWindowTitle(Caption.isEmpty() ? QStringLiteral("Wavemonix") : Caption);
    // An empty text shows nothing, though the window title has already been changed above.
    if (Text.isEmpty())
        return;
    TextLabel_M->setText(Text);
    adjustSize();
    if (parentWidget()) {
        const QRect pr = parentWidget()->geometry();
        move(pr.center() - rect().center());
    }
    exec();
}

void TMy_Showmessage_Form::ButtonEClick()
{
    accept();
}

}  // namespace wmx
