#pragma once
// A modal message box for a text from outside (the list's notice): plain text only, and of any
// length. It shows at most a screenful of the text, the cut marked with "…", so that its
// layout costs no more than a short text's; Ctrl+C copies the whole text.

#include <QMessageBox>

class TextBox : public QMessageBox {
    Q_OBJECT
public:
    // The text a box shows of text: at most maxRows rows of about rowLength characters (a line
    // longer than that counts as several rows), whole lines first; a cut line ends in "…",
    // and so does the last line when lines were left out. A text that fits comes back as it is.
    static QString screenful(const QString& text, int maxRows, int rowLength);

    TextBox(Icon icon, const QString& title, const QString& text, QWidget* parent = nullptr);

    // The whole text, of which text() is the part shown.
    QString fullText() const { return m_fullText; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_fullText;
};
