#pragma once
// The machine frame the main window hosts: the machine table and tree with the scans over them. It starts a
// scan (one at a time), tells the main window when it starts and ends, stops it normally or hard, and passes
// on what the scan reports (status texts, progress, machine count) as signals.
#include "inventory/machinetreeframe.h"
#include "inventory/scanthreads.h"

#include <QDateTime>
#include <memory>
#include <vector>

class TEnumTreeListFrame : public TEnumTreeListDataFrame, public IScanReports {
    Q_OBJECT
public:
    explicit TEnumTreeListFrame(QWidget* parent = nullptr);
    ~TEnumTreeListFrame() override;

    /// The running scan thread (null when idle, also right after a hard stop).
    TBaseDataSetThread* ScanThread() const { return FScanThread.get(); }
    bool IsScanRunning() const override { return FScanThread != nullptr; }

    // ---- Scans (Mask: the option mask) ----
    void LoadAll(TDataContentFlags mask);
    void LoadSpecificDomain(const QString& provider, const QString& domain, TDataContentFlags mask);
    void LoadViaIPRange(const QString& provider, const QString& domain, TDataContentFlags mask,
                        const QStringList& ignoreList, const QString& fromAddress, const QString& toAddress);
    /// Node: a provider or domain node. Custom mode asks AskScanDays ("Fetch with Scan Dates").
    void FetchNew(QTreeWidgetItem* node, TScanAgeMode mode, TDataContentFlags mask);
    void RefreshSelected(TDataContentFlags mask);
    /// Custom mode asks AskScanDays ("Update with Scan Dates").
    void UpdateByScanDate(TScanAgeMode mode, TDataContentFlags mask);
    /// Normal: the scan ends after the machine in hand. Hard: the scan is abandoned at once.
    void StopScan(bool hard);

    /// Refreshes one machine now on the calling thread (not the user-interface thread); true when its node
    /// was found and it was reachable.
    bool RefreshMachineNow(qint32 id, TDataContentFlags mask);
    /// The logged-on user of the first selected machine, in an information box.
    void ShowLoggedOnUser();

    /// The scan-date dialog: the number of days from the date picked to today; false on Cancel.
    std::function<bool(const QString& caption, int& days)> AskScanDays;

    /// The scan that reports may still reach the frame (0 when none).
    quint64 CurrentScanId() const { return FScanId; }

protected:
    bool AcceptsReports(quint64 tag) const override { return tag == 0 || tag == FScanId; }

signals:
    /// A scan thread starts (Thread: the thread).
    void OnThreadStart(TBaseDataSetThread* thread);
    /// A scan has ended (Thread: the thread, null after a hard stop). A fetch's thread gives its FetchStart.
    void OnThreadTerminate(TBaseDataSetThread* thread);
    /// "Building %s Network Information": the provider, or empty for the whole network.
    void BuildingNetwork(const QString& text);
    /// State 0 "starting...", 1 extra information, 2 WMI, 3 installed applications, 9 address range; Name is
    /// "\\" + the machine's name (the address for state 9).
    void ProcessingMachine(int state, const QString& name);
    void ScanProgress(int percent);
    /// A fetch has ended: the rows written since Start are the fetched machines.
    void MachinesFetched(const QDateTime& start);

private:
    // What the scan thread reports (called in its thread), queued for the user-interface thread.
    void ReportProcessing(quint64 scanId, int state, const QString& machine) override;
    void ReportProgress(quint64 scanId, int percent) override;
    void ReportBuildingNetwork(quint64 scanId, const QString& text) override;
    void ReportRowNodes(quint64 scanId, const TMachineRowSnapshot& row) override;
    /// TreeWork: the report makes or frees nodes; it is still applied when the scan is stopped hard after it.
    void PostScanReport(quint64 scanId, std::function<void()> report, bool treeWork = false);

    void ThreadEnded(TBaseDataSetThread* thread);
    void StartScan(std::unique_ptr<TBaseDataSetThread> thread);
    void ScanThreadTerminated(TBaseDataSetThread* thread);
    /// Ends the running scan and frees its thread once it has finished.
    void FinishScan();
    void FreeThreadLater(std::unique_ptr<TBaseDataSetThread> thread);

    std::unique_ptr<TBaseDataSetThread> FScanThread;
    quint64 FScanId = 0;
    quint64 FLastScanId = 0;
    std::vector<std::unique_ptr<TBaseDataSetThread>> FAbandoned; // stopped hard, still ending
    std::vector<std::unique_ptr<TBaseDataSetThread>> FEnded;     // waiting to be freed
    bool FDestroying = false;
};
