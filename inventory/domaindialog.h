#pragma once
// "Scan Specific Domain": the provider and the domain or workgroup a one-domain scan goes through.
#include "ui/qvybaseform.h"

class QComboBox;
class QPushButton;
class TkbmMemTable;

class TRefreshSpecificDomainForm : public TQvyBaseForm {
    Q_OBJECT
public:
    explicit TRefreshSpecificDomainForm(QWidget* owner = nullptr);

    /// The provider and domain lists of the machine table, starting from its current row.
    void FillProviderDomainLists(TkbmMemTable& table);

    /// The scan command's question: the lists of the machine table, the LanMan provider chosen and the domain
    /// box empty; true on OK with the two texts.
    static bool Execute(QWidget* owner, TkbmMemTable& table, QString& provider, QString& domain);

    QComboBox* cbProvider = nullptr;
    QComboBox* cbDomain = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    void DataChange();
};
