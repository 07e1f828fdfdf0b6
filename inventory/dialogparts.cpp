/*
 * Builds the widgets the machine dialogs share and the helpers that fill them. TDialogHeading is a
 * white frame holding a bold title and a line under it. TOctetEdit is a line edit for one address
 * number that filters keys itself and clamps pasted values; OctetAddress and OctetsNonZero read
 * four such boxes together. The provider and domain helpers create editable combo boxes, place
 * them in a grid and fill their lists from the machine table by row index.
 */
#include "inventory/dialogparts.h"

#include "inventory/machinetable.h"
#include "ui/pdoxmaskvalidator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TDialogHeading::TDialogHeading(const QString& title, const QString& subtitle, QWidget* parent)
    : TDialogHeading(parent) {
    SetTexts(title, subtitle);
}

void TDialogHeading::SetTexts(const QString& title, const QString& subtitle) {
    Title->setText(title);
    Subtitle->setText(subtitle);
}

TDialogHeading::TDialogHeading(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Heading"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(3);
    // The labels start with one space each; the frame's height is fixed from the layout's hint at
    // the end of construction, so texts set later do not change it.
    Title = new QLabel(QStringLiteral(" "), this);
    Title->setObjectName(QStringLiteral("lbHeader"));
    QFont bold = Title->font();
    bold.setBold(true);
    Title->setFont(bold);
    Subtitle = new QLabel(QStringLiteral(" "), this);
    Subtitle->setObjectName(QStringLiteral("lbSubHeader"));
    Subtitle->setContentsMargins(14, 0, 0, 0);
    layout->addWidget(Title);
    layout->addWidget(Subtitle);
    setFixedHeight(sizeHint().height());
}

TOctetEdit::TOctetEdit(int max, QWidget* parent) : QLineEdit(parent), FMax(max) {
    setAlignment(Qt::AlignRight);
    setMaxLength(3);
    setText(QStringLiteral("0"));
    FValidator = new TQvyPdoxMaskValidator(this);
    FValidator->SetPictureMask(QStringLiteral("#[#][#]"));
    FValidator->SetAutoFill(false);
    FValidator->SetActive(true);
    FValidator->SetEditControl(this);
    // A value above Max (pasted, say) goes back to the largest value the box takes.
    FValidator->OnEditChange = [this] {
        // With Max 255, pasting "300" leaves "255"; values at or below Max stay as typed.
        if (text().toInt() > FMax)
            setText(QString::number(FMax));
    };
    // Wide enough for four zero digits plus 10 pixels, one digit more than the box holds.
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 10;
    setFixedWidth(width);
}

bool TOctetEdit::OctetKeyPress(QKeyEvent* event) {
    QLineEdit* box = this;
    const int max = FMax;
    const QString typed = event->text();
    // Both "." and Enter move the focus on and are never inserted into the box.
    if (typed == QStringLiteral(".") || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return true;
    }
    if (typed.size() == 1 && typed[0].isDigit()) {
        // A full box with no selection takes no more digits; with a selection the digit replaces
        // it and is checked below.
        if (box->text().size() >= 3 && !box->hasSelectedText())
            return true;
        // The text as it would read after the key: the selection is replaced, or with none the
        // digit is inserted at the cursor. With Max 255, text "25" and the cursor at the end, "6"
        // would give "256" and is refused, while "5" gives "255" and passes.
        QString after = box->text();
        const int start = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
        after.replace(start, box->selectedText().size(), typed);
        if (after.toInt() > max)
            return true;
    }
    // Every other key, digits that pass included, goes on to the line edit and its validator.
    return false;
}

void TOctetEdit::keyPressEvent(QKeyEvent* event) {
    if (OctetKeyPress(event)) {
        // Accepted and not passed to QLineEdit, so a swallowed key changes nothing in the box.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TOctetEdit::focusOutEvent(QFocusEvent* event) {
    // The base handles the focus loss first; a box then left empty shows "0", the same value Value
    // already reads for it.
    QLineEdit::focusOutEvent(event);
    if (text().isEmpty())
        setText(QStringLiteral("0"));
}

QString OctetAddress(TOctetEdit* const (&boxes)[4]) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(boxes[0]->Value())
        .arg(boxes[1]->Value())
        .arg(boxes[2]->Value())
        .arg(boxes[3]->Value());
}

bool OctetsNonZero(TOctetEdit* const (&boxes)[4]) {
    return boxes[0]->Value() + boxes[1]->Value() + boxes[2]->Value() + boxes[3]->Value() != 0;
}

namespace {
void AddOnce(QComboBox* box, const QVariant& value) {
    // An invalid or null cell adds nothing to the list.
    if (!value.isValid() || value.isNull())
        return;
    const QString text = value.toString();
    if (box->findText(text, Qt::MatchFixedString) < 0) // MatchFixedString ignores letter case
        box->addItem(text);
}
} // namespace

void FillProviderDomainLists(TkbmMemTable& table, QComboBox* provider, QComboBox* domain, const QString& providerText,
                             const QString& domainText) {
    const int rows = table.RecordCount();
    for (int row = 0; row < rows; ++row) {
        AddOnce(provider, table.RowValue(row, mfProviderName));
        AddOnce(domain, table.RowValue(row, mfDomainName));
    }
    // Adding the first item selects it; the boxes start from the given texts instead.
    provider->setCurrentIndex(provider->findText(providerText, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    provider->setEditText(providerText);
    domain->setCurrentIndex(domain->findText(domainText, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    domain->setEditText(domainText);
}

void FillProviderDomainLists(TkbmMemTable& table, QComboBox* provider, QComboBox* domain) {
    QString providerText;
    QString domainText;
    // A table with no current row gives empty texts for both boxes.
    const int row = table.CurrentRow();
    if (row >= 0) {
        providerText = table.RowValue(row, mfProviderName).toString();
        domainText = table.RowValue(row, mfDomainName).toString();
    }
    FillProviderDomainLists(table, provider, domain, providerText, domainText);
}

QComboBox* NewEditableCombo(const QString& objectName, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(true);
    // Text typed and confirmed with Enter is not added to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(200);
    return box;
}

QFrame* NewSunkenRule(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

void AddProviderDomainRows(QGridLayout* grid, QComboBox*& provider, QComboBox*& domain, QWidget* parent,
                           int columnSpan) {
    provider = NewEditableCombo(QStringLiteral("cbProvider"), parent);
    domain = NewEditableCombo(QStringLiteral("cbDomain"), parent);
    auto* lbProvider = new QLabel(QStringLiteral("Provider"), parent);
    lbProvider->setBuddy(provider);
    auto* lbDomain = new QLabel(QStringLiteral("Domain/Workgroup"), parent);
    lbDomain->setBuddy(domain);
    // Labels sit in column 0 and the boxes start at column 1.
    grid->addWidget(lbProvider, 0, 0);
    grid->addWidget(provider, 0, 1, 1, columnSpan);
    grid->addWidget(lbDomain, 1, 0);
    grid->addWidget(domain, 1, 1, 1, columnSpan);
}

QHBoxLayout* NewOkCancelRow(QPushButton*& ok, QPushButton*& cancel, QWidget* parent) {
    // The layout is made without a parent; the caller adds it to its own layout.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 10);
    buttons->addStretch();
    ok = new QPushButton(QStringLiteral("OK"), parent);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    ok->setEnabled(false);
    cancel = new QPushButton(QStringLiteral("Cancel"), parent);
    cancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return buttons;
}
