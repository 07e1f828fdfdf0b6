#pragma once
// A spin edit whose typed value may go beyond its bounds while it is typed: the value outside is brought to
// the nearest bound when the edit is left, instead of refusing the keystroke that crosses the bound (typing
// 45 into a box of 1 to 30 gives 30, not 4).
#include <QSpinBox>

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    /// The typed number without prefix and suffix; false when the text is no number.
    bool TypedNumber(const QString& text, qlonglong& number) const;
};
