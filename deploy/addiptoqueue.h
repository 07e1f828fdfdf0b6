#pragma once
// The window "Add IP's Address Range to Queue": queues one machine per address of a linear IPv4 range under
// a domain name of the user's choice. Created once with the queue and kept, so its edits keep their text
// between showings. A range that cannot be queued says why and leaves the queue and the window as they are.
#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TQueueTable;
class TQvyPdoxMaskValidator;

namespace Ui {
class TMachineAddIPToQueue;
}

class TMachineAddIPToQueue : public QDialog {
    Q_OBJECT
public:
    /// The picture of the two address edits: four octets of one to three digits.
    static const QString AddressMask;

    explicit TMachineAddIPToQueue(TQueueTable& queue, QWidget* parent = nullptr);
    ~TMachineAddIPToQueue() override;

    QLineEdit* edIPFrom = nullptr;
    QLineEdit* edIPTo = nullptr;
    QLineEdit* edDomain = nullptr;
    QCheckBox* cbEmptyMachineQueue = nullptr;
    QPushButton* btAddIPRange = nullptr;
    TQvyPdoxMaskValidator* ValidatorIPFrom = nullptr;
    TQvyPdoxMaskValidator* ValidatorIPTo = nullptr;

    /// After a range was queued (the main window then shows the queue page).
    std::function<void()> OnRangeAdded;

    /// "&Add Range".
    void btAddIPRangeClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TMachineAddIPToQueue> ui;
    TQueueTable& FQueue;
};
