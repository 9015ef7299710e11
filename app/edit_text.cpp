/*
 * Reads and replaces the text of a multi-line box and sets how Tab behaves in it; the optional
 * Ctrl+Tab filter is a child of the box, so it lives and dies with it.
 */
#include "app/edit_text.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace tidewell::app {
namespace {

class CtrlTabTypesTab : public QObject {
  public:
    explicit CtrlTabTypesTab(QPlainTextEdit& edit) : QObject(&edit), edit_(edit) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &edit_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
                if (!edit_.isReadOnly()) {
                    edit_.insertPlainText(QStringLiteral("\t"));
                }
                // Consumed even in a read-only box, where Ctrl+Tab then does nothing.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPlainTextEdit& edit_;
};

}  // namespace

QString documentText(const QTextDocument& document) {
    QString text = document.toRawText();
    // The raw text keeps the characters the document uses for paragraph and line breaks; both
    // become newlines.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QString editText(const QPlainTextEdit& edit) {
    return documentText(*edit.document());
}

void replaceEditText(QPlainTextEdit& edit, const QString& text) {
    QTextCursor cursor(edit.document());
    // One cursor over the whole document, so the replacement is one undo step.
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    edit.setTextCursor(cursor);
}

void moveFocusOnTab(QPlainTextEdit& edit, bool ctrlTabTypesTab) {
    edit.setTabChangesFocus(true);
    if (ctrlTabTypesTab) {
        edit.installEventFilter(new CtrlTabTypesTab(edit));
    }
}

}  // namespace tidewell::app
