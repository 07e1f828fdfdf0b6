#pragma once
// "Scan Network via IP-Range": the provider, the domain, the From and To addresses of an address-range scan
// and a sorted list of addresses the scan skips.
#include "ui/qvybaseform.h"

#include <QStringList>
#include <memory>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TkbmMemTable;
class TOctetEdit;
namespace Ui {
class TRefreshViaIPRangeForm;
}

/// What the address-range scan gets from the dialog.
struct TIPRangeScanRequest {
    QString Provider;
    QString Domain;
    QString FromAddress;
    QString ToAddress;
    QStringList IgnoreList;
};

class TRefreshViaIPRangeForm : public TQvyBaseForm {
    Q_OBJECT
public:
    explicit TRefreshViaIPRangeForm(QWidget* owner = nullptr);
    ~TRefreshViaIPRangeForm() override;

    void FillProviderDomainLists(TkbmMemTable& table);
    /// "%d.%d.%d.%d" of the From, To and ignore boxes.
    QString FromAddress() const;
    QString ToAddress() const;
    QString IgnoreAddress() const;
    /// The lines of the ignore list, in its (text) order.
    QStringList IgnoreList() const;

    /// The scan command's question (the LanMan provider chosen, the domain box empty); true on OK.
    static bool Execute(QWidget* owner, TkbmMemTable& table, TIPRangeScanRequest& request);

    QComboBox* cbProvider = nullptr;
    QComboBox* cbDomain = nullptr;
    QGroupBox* gbIPRange = nullptr;
    QGroupBox* gbIgnore = nullptr;
    QLabel* lbFrom = nullptr;
    QLabel* lbTo = nullptr;
    TOctetEdit* FromSegment[4] = {};
    TOctetEdit* ToSegment[4] = {};
    TOctetEdit* IgnoreSegment[4] = {};
    QListWidget* IPListToIgnore = nullptr;
    QAction* aiAddIgnoreIP = nullptr;
    QAction* aiDeleteIgnoredIP = nullptr;
    QPushButton* btAddIgnore = nullptr;
    QPushButton* btDeleteIgnore = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    void cbProviderChange();
    void ActionListUpdate();
    void FromSegment1Change();
    void aiAddIgnoreIPExecute();
    void aiDeleteIgnoredIPExecute();

private:
    std::unique_ptr<Ui::TRefreshViaIPRangeForm> ui;
};
