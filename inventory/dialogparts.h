#pragma once
// Pieces the machine dialogs share: the white heading with a title and a line below it, the octet boxes of
// an address (four per address, Enter or "." moving on to the next box), and the provider and domain boxes
// filled from the machine table.
#include <QFrame>
#include <QLineEdit>
#include <QString>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class TkbmMemTable;
class TQvyPdoxMaskValidator;

/// The heading of a dialog: a bold title and an explaining line on white, with a rule below.
class TDialogHeading : public QFrame {
    Q_OBJECT
public:
    explicit TDialogHeading(QWidget* parent = nullptr);
    TDialogHeading(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void SetTexts(const QString& title, const QString& subtitle);
    QLabel* Title = nullptr;
    QLabel* Subtitle = nullptr;
};

/// One octet of an address: up to three digits (guarded by the picture mask "#[#][#]"), at most Max (255 or
/// 999). "." moves the focus to the next control and is swallowed; so does Enter; a digit typed into a box that
/// already holds three characters with nothing selected is swallowed; a digit that would take the value above
/// Max is refused. An empty box counts as 0 and shows "0" again when left.
class TOctetEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int Max READ Max WRITE SetMax)
public:
    explicit TOctetEdit(QWidget* parent = nullptr) : TOctetEdit(999, parent) {}
    TOctetEdit(int max, QWidget* parent);
    int Max() const { return FMax; }
    void SetMax(int max) { FMax = max; }
    int Value() const { return text().toInt(); }
    void SetValue(int value) { setText(QString::number(value)); }
    TQvyPdoxMaskValidator* Validator() const { return FValidator; }

    /// The key rule shared by every octet box; true when the key was swallowed.
    bool OctetKeyPress(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int FMax;
    TQvyPdoxMaskValidator* FValidator;
};

/// "%d.%d.%d.%d" of four octet boxes.
QString OctetAddress(TOctetEdit* const (&boxes)[4]);
/// Whether the four boxes sum to something other than 0 (the address is not 0.0.0.0).
bool OctetsNonZero(TOctetEdit* const (&boxes)[4]);

/// Fills the provider and the domain box from Table: the boxes' texts become ProviderText and DomainText; every
/// non-null ProviderName and DomainName of the table joins its box's list once (letter case ignored), in the
/// order met. Reads rows by index: the table's cursor and its bound views are left alone.
void FillProviderDomainLists(TkbmMemTable& table, QComboBox* provider, QComboBox* domain, const QString& providerText,
                             const QString& domainText);
/// The same with the texts of the table's current row (empty when the table is empty).
void FillProviderDomainLists(TkbmMemTable& table, QComboBox* provider, QComboBox* domain);
/// An editable combo box with the given object name.
QComboBox* NewEditableCombo(const QString& objectName, QWidget* parent);

/// A sunken horizontal line between a dialog's parts.
QFrame* NewSunkenRule(QWidget* parent);
/// The "Provider" and "Domain/Workgroup" rows (0 and 1) of Grid: two editable combo boxes, cbProvider and
/// cbDomain, each the buddy of its label and spanning ColumnSpan columns.
void AddProviderDomainRows(QGridLayout* grid, QComboBox*& provider, QComboBox*& domain, QWidget* parent,
                           int columnSpan = 1);
/// The right-aligned button row of a machine dialog: btOK (the default, disabled until the input is complete)
/// and btCancel.
QHBoxLayout* NewOkCancelRow(QPushButton*& ok, QPushButton*& cancel, QWidget* parent);
