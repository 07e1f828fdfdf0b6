#pragma once
// "Add Machines via IP-Range": the machines of an address box, found by reverse name lookup on the dialog's
// thread and listed as they come; OK adds the ones the machine table does not hold yet as unconfirmed machines.
// Nothing reaches the machine table before OK.
#include "inventory/addresssweep.h"
#include "inventory/processedmachinesform.h"

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TOctetEdit;

class TMachineAddMachinesViaIPRangeForm : public TBaseProcessedMachinesForm {
    Q_OBJECT
public:
    /// The sweep: each address is reported before it is looked up, each name found is handed to the dialog,
    /// which lists it; a stop request is honoured before the next address.
    class TPingThread : public TBaseProcessThread {
    public:
        TPingThread(TMachineAddMachinesViaIPRangeForm* dialog, const QString& fromAddress, const QString& toAddress,
                    const QString& provider, const QString& domain);
        ~TPingThread() override;

        /// Called on the thread with each address before it is looked up; tests hold the sweep with it.
        static std::function<void(const QString& address)> BeforeAddressHook;

    protected:
        void Execute() override;

    private:
        TMachineAddMachinesViaIPRangeForm* FDialog;
        QString FFrom;
        QString FTo;
        QString FProvider;
        QString FDomain;
    };

    explicit TMachineAddMachinesViaIPRangeForm(QWidget* owner = nullptr);
    ~TMachineAddMachinesViaIPRangeForm() override;

    /// Prepares the dialog from the machine table (Node: the selected tree node, whose row gives the provider and
    /// domain to start from), shows it modally and, on OK, merges the hosts found into Table. True exactly when
    /// it was closed with OK.
    static bool Execute(QWidget* owner, QTreeWidgetItem* node, TkbmMemTable& table);

    void FillProviderDomainLists(TkbmMemTable& table);
    /// Adds the hosts found to Table (see MergeFoundMachines); an error is shown in the standard error box and
    /// stops the merge. Returns the rows added.
    int MergeFoundMachines(TkbmMemTable& table);
    /// The hosts listed, in the order found.
    std::vector<TFoundHost> FoundHosts() const;
    QString FromAddress() const;
    QString ToAddress() const;

    /// The hosts found: ID (hidden), Provider, Domain, Machine.
    std::unique_ptr<TkbmMemTable> tbMachineData;
    QComboBox* cbProvider = nullptr;
    QComboBox* cbDomain = nullptr;
    QLabel* lbFrom = nullptr;
    QLabel* lbTo = nullptr;
    TOctetEdit* FromSegment[4] = {};
    TOctetEdit* ToSegment[4] = {};
    QPushButton* btGetHostNames = nullptr;
    QPushButton* btOK = nullptr;

    void StartProcess(QObject* sender) override;
    void SetBusy(bool busy) override;

    /// Lists a host found (user-interface thread).
    void AppendFoundHost(const TFoundHost& host);

public slots:
    void btGetHostNamesClick();
    void cbProviderChange();
    void FromSegment1Change();
    void tbMachineDataAfterCountChange();
};
