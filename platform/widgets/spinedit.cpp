/*
 * Lets a typed number outside the bounds stand while it is typed and brings it to the nearest
 * bound when the edit is left. validate turns Qt's refusal of such a number into Intermediate, and
 * fixup, which Qt calls on a text still Intermediate when editing ends, rewrites it.
 */
#include "platform/widgets/spinedit.h"

#include <algorithm>

bool TSpinEdit::TypedNumber(const QString& text, qlonglong& number) const {
    QString bare = text;
    if (!prefix().isEmpty() && bare.startsWith(prefix()))
        bare.remove(0, prefix().size());
    if (!suffix().isEmpty() && bare.endsWith(suffix()))
        bare.chop(suffix().size());
    bool ok = false;
    number = locale().toLongLong(bare.trimmed(), &ok);
    return ok;
}

QValidator::State TSpinEdit::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    qlonglong number = 0;
    // Only a number beyond a bound is let through; text that is no number stays Invalid, so a
    // stray letter is still refused.
    if (state == QValidator::Invalid && TypedNumber(text, number) && (number > maximum() || number < minimum()))
        return QValidator::Intermediate;
    return state;
}

void TSpinEdit::fixup(QString& text) const {
    qlonglong number = 0;
    if (TypedNumber(text, number))
        text = prefix() + textFromValue(int(std::clamp<qlonglong>(number, minimum(), maximum()))) + suffix();
    else
        QSpinBox::fixup(text);
}
