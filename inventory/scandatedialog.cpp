/*
 * Builds the scan-date picker: a date field in the locale's long format, capped at the given today
 * and preset 30 days back, over OK and Cancel. Execute shows it through the dialog seam and, on
 * OK, hands back Days, the whole days from the picked date to that today.
 */
#include "inventory/scandatedialog.h"

#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"

#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TMachineFetchFromDateForm::TMachineFetchFromDateForm(QWidget* owner, const QDate& today)
    : QDialog(owner), FToday(today) {
    setObjectName(QStringLiteral("MachineFetchFromDateForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("Scan Dates earlier than:"), this);
    layout->addWidget(label);
    DateTimePicker = new QDateEdit(this);
    DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
    DateTimePicker->setCalendarPopup(true);
    DateTimePicker->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    // With today as the maximum, the picked date is never later than FToday, so Days is never
    // negative.
    DateTimePicker->setMaximumDate(FToday);
    // Left untouched, the picker answers 30.
    DateTimePicker->setDate(FToday.addDays(-30));
    label->setBuddy(DateTimePicker);
    layout->addWidget(DateTimePicker);
    layout->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Width is at least 300 pixels and height is the size hint. Later title changes go through
    // changeEvent.
    setFixedSize(qMax(300, sizeHint().width()), sizeHint().height());
}

void TMachineFetchFromDateForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange)
        FixFormWindowSize(this);
}

int TMachineFetchFromDateForm::Days() const {
    // daysTo counts from the picked date forward to FToday. A date 45 days back gives 45, and
    // today gives 0.
    return int(DateTimePicker->date().daysTo(FToday));
}

bool TMachineFetchFromDateForm::Execute(QWidget* owner, const QString& caption, int& days) {
    // The dialog takes today from QDate::currentDate.
    TMachineFetchFromDateForm dialog(owner);
    dialog.setWindowTitle(caption);
    // Cancel or closing the window returns false and leaves days as the caller had it.
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return false;
    days = dialog.Days();
    return true;
}
