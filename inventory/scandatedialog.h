#pragma once
// The scan-date picker of the fetch and update scans in their custom mode: a date no later than today,
// starting 30 days back; the answer is the number of whole days from that date to today.
#include <QDate>
#include <QDialog>

class QDateEdit;
class QPushButton;

class TMachineFetchFromDateForm : public QDialog {
    Q_OBJECT
public:
    explicit TMachineFetchFromDateForm(QWidget* owner = nullptr, const QDate& today = QDate::currentDate());

    /// The days from the date picked to today.
    int Days() const;

    /// Shows the picker (through the dialog seam) with the caption; true on OK with Days set.
    static bool Execute(QWidget* owner, const QString& caption, int& days);

    QDateEdit* DateTimePicker = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    /// The caption comes after the size is fixed: the window widens to show it whole.
    void changeEvent(QEvent* event) override;

private:
    QDate FToday;
};
