#include "deploy/addiptoqueue.h"

#include "deploy/machinesetting.h"
#include "deploy/queuetable.h"
#include "deploy/regiongrid.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui/pdoxmaskvalidator.h"
#include "ui_addiptoqueue.h"

const QString TMachineAddIPToQueue::AddressMask = QStringLiteral("#[#][#].#[#][#].#[#][#].#[#][#]");

TMachineAddIPToQueue::TMachineAddIPToQueue(TQueueTable& queue, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TMachineAddIPToQueue>()), FQueue(queue) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("MachineAddIPToQueue"));
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    edIPFrom = ui->edIPFrom;
    edIPTo = ui->edIPTo;
    edDomain = ui->edDomain;
    cbEmptyMachineQueue = ui->cbEmptyMachineQueue;
    btAddIPRange = ui->btAddIPRange;
    auto guard = [this](QLineEdit* edit) {
        auto* validator = new TQvyPdoxMaskValidator(this);
        validator->SetPictureMask(AddressMask);
        validator->SetAllowInvalidExit(false);
        validator->SetAutoFill(false);
        validator->SetEditControl(edit);
        validator->SetActive(true);
        return validator;
    };
    ValidatorIPFrom = guard(edIPFrom);
    ValidatorIPTo = guard(edIPTo);
    connect(btAddIPRange, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btAddIPRangeClick(); }); });
    FixFormWindowSize(this);
}

TMachineAddIPToQueue::~TMachineAddIPToQueue() = default;

void TMachineAddIPToQueue::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edIPFrom->setFocus();
}

void TMachineAddIPToQueue::btAddIPRangeClick() {
    // Both addresses must fill their picture before anything changes: the validators check an edit only when it is
    // left, which a click on the default button or Enter does not wait for. (An address such as 10.0.0 would
    // otherwise be read as 10.0.0.0.)
    for (TQvyPdoxMaskValidator* validator : {ValidatorIPFrom, ValidatorIPTo})
        if (!validator->EditExit())
            return;
    // The queue is checked and filled in one step, so a refused range never empties it.
    const TAddressRangeResult result =
        FQueue.AppendAddressRange(edIPFrom->text(), edIPTo->text(), edDomain->text(), cbEmptyMachineQueue->isChecked());
    if (!result.Ok) {
        ShowError(this, QStringLiteral("Error"), result.Message);
        return;
    }
    FQueue.Table().First();
    if (OnRangeAdded)
        OnRangeAdded();
    accept();
}
