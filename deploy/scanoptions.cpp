/*
 * Keeps the scan option mask and the machine-table filters, and the two inspector pages that edit
 * them. TScanOptions holds the options as one row of 18 Boolean fields and turns it to and from a
 * decimal mask under HKEY_CURRENT_USER. Field i is bit i+1, and bit 0 is left to dcBasic.
 * TOptionsPage shows that row and, after each edit, forces "Use WMI" on while an option needing it
 * is checked. It saves the mask when the inspector is left. TMachineFilters builds the condition
 * list from pick rows, installs it as the table's record filter, and reports each refiltering
 * through FilterApplied.
 */
#include "deploy/scanoptions.h"

#include "deploy/machinesetting.h"
#include "platform/widgets/inspector.h"
#include "platform/win/registryobject.h"

#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

const std::array<TOptionField, 18> OptionFields = {{
    {"dcDescription", "Description"},
    {"dcIPAddress", "IP Address"},
    {"dcTimeOfDay", "Time Of Day"},
    {"dcProductID", "Produc tID"},
    {"dcOSVersion", "OS Version"},
    {"dcServicePack", "Service Pack"},
    {"dcInstallDate", "Install Date"},
    {"dcBuildNumber", "Build Number"},
    {"dcMACAddress", "MAC Address"},
    {"dcOSType", "OS Type"},
    {"dcBIOSSerialNumber", "BIOS Serial Number"},
    {"dcMonitorType", "Monitor Type"},
    {"dcPhysicalMemory", "Physical Memory"},
    {"dcComputerSystemProductName", "System Product Name"},
    {"dcProcessor", "Processor"},
    {"dcCurrentUsers", "Current Users"},
    {"dcInstalledApps", "Installed Apps"},
    {"dcUseWMI", "Use WMI"},
}};

namespace {

// Field positions (0-based) of the options the WMI rule looks at.
constexpr int kBiosSerial = 10;
// Indexes into OptionFields, so they must move with any change to the array's order.
constexpr int kMonitorType = 11;
constexpr int kProductName = 13;
constexpr int kUseWmi = 17;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TScanOptions

TScanOptions::TScanOptions(const QString& userPrefsKey)
    : FUserPrefsKey(userPrefsKey), FTable(QStringLiteral("tbOptions")) {
    // Fields are added in array order, so field index i, OptionFields[i] and mask bit i+1 all name
    // the same option.
    for (const TOptionField& field : OptionFields)
        FTable.AddField(QString::fromLatin1(field.Name), ftBoolean)
            ->SetDisplayLabel(QString::fromLatin1(field.DisplayLabel));
    FTable.Open();
}

QString TScanOptions::DefaultUserPrefsKey() {
    // ProgramRegistryKey has no leading backslash here; OptionsKey adds one to the result.
    return ProgramRegistryKey + QStringLiteral("\\Karvelo");
}

QString TScanOptions::OptionsKey() const {
    // An absolute path from the root key, for example "\<prefs>\Options".
    return u'\\' + FUserPrefsKey + QStringLiteral("\\Options");
}

// Opens the key read-only and reads its unnamed (default) value as a decimal string. A missing key
// or value, text that is not a number, or a registry exception all give dcBasic.
int TScanOptions::StoredMask() const {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CURRENT_USER);
    try {
        if (!registry.OpenKeyReadOnly(OptionsKey()) || !registry.ValueExists(QString()))
            return dcBasic;
        bool ok = false;
        // The value is trimmed first, so " 5 " still parses as 5.
        const int mask = registry.ReadString(QString()).trimmed().toInt(&ok);
        return ok ? mask : int(dcBasic);
    } catch (const ERegistryException&) {
        return dcBasic;
    }
}

// Replaces the table's contents with one row built from the stored mask. For example, a stored 5
// (binary 101) checks only field 1, "IP Address", because bit 0 belongs to dcBasic and bit 2 is
// field 1.
void TScanOptions::LoadEnumOptions() {
    const int mask = StoredMask();
    FTable.EmptyTable();
    FTable.Append();
    try {
        for (int i = 0; i < int(OptionFields.size()); ++i)
            FTable.Field(i)->SetAsBoolean((mask >> (i + 1)) & 1);
        FTable.Post();
    } catch (const EMemTableError&) {
        // A failed post leaves the table empty, so Option answers false for every field
        // afterwards.
        FTable.Cancel();
    }
}

// Reads row 0 by index; an empty table counts as every option unchecked.
bool TScanOptions::Option(int field) const {
    if (FTable.IsEmpty())
        return false;
    return FTable.RowValue(0, field).toBool();
}

// Does nothing on an empty table, so an edit before LoadEnumOptions is lost.
void TScanOptions::SetOption(int field, bool value) {
    if (FTable.IsEmpty())
        return;
    FTable.MoveToRow(0);
    FTable.Edit();
    FTable.Field(field)->SetAsBoolean(value);
    FTable.Post();
}

// Builds the mask from the row. dcBasic is always present and each checked field i adds 1 << (i +
// 1). With only "Use WMI" (field 17) checked, the result is dcBasic | 1 << 18.
int TScanOptions::EnumOptionFlags() const {
    int mask = dcBasic;
    for (int i = 0; i < int(OptionFields.size()); ++i)
        if (Option(i))
            mask |= 1 << (i + 1);
    return mask;
}

// Opens the key with create set, so the first save makes the Options key. The mask goes into the
// unnamed value as decimal text, the form StoredMask parses.
bool TScanOptions::SaveEnumOptions() const {
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    try {
        if (!registry.OpenKey(OptionsKey(), true))
            return false;
        registry.WriteString(QString(), QString::number(EnumOptionFlags()));
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

// System Product Name, Monitor Type and BIOS Serial Number are the options that need WMI.
bool TScanOptions::UseWmiReadOnly() const {
    return Option(kProductName) || Option(kMonitorType) || Option(kBiosSerial);
}

void TScanOptions::ApplyWmiRule() {
    // The rule only turns "Use WMI" on; unchecking the last WMI option leaves it checked.
    const bool useWmi = Option(kUseWmi) || UseWmiReadOnly();
    // Writes only on a change, so an edit that keeps the rule does not post the row again.
    if (useWmi != Option(kUseWmi))
        SetOption(kUseWmi, useWmi);
}

// Sets all 18 fields, "Use WMI" included, in one edit and one post; a failed post is cancelled.
void TScanOptions::CheckAll(bool checked) {
    if (FTable.IsEmpty())
        return;
    FTable.MoveToRow(0);
    FTable.Edit();
    try {
        for (int i = 0; i < int(OptionFields.size()); ++i)
            FTable.Field(i)->SetAsBoolean(checked);
        FTable.Post();
    } catch (const EMemTableError&) {
        FTable.Cancel();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TOptionsPage

TOptionsPage::TOptionsPage(TScanOptions& options, QWidget* parent)
    : QWidget(parent), FOptions(options), FInspector(new TInspector(this)), FMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("tsOptions"));
    FInspector->setObjectName(QStringLiteral("OptionsInspector"));
    // Zero margins let the inspector fill the page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FInspector);
    QTreeWidgetItem* category = FInspector->AddCategory(QStringLiteral("Options"));
    // Rows are added in OptionFields order, so FRows[i] is the row of field i. Reload and
    // OptionsInspectorEdited rely on this.
    for (const TOptionField& field : OptionFields)
        FRows.push_back(FInspector->AddCheckRow(QString::fromLatin1(field.DisplayLabel),
                                                QString::fromLatin1(field.Name), category));
    // The inspector asks before each edit, so a read-only row refuses it.
    FInspector->OnEditing = [this](QTreeWidgetItem* row) { return OptionsInspectorEditing(row); };
    connect(FInspector, &TInspector::RowEdited, this, &TOptionsPage::OptionsInspectorEdited);
    connect(FInspector, &TInspector::Exited, this, &TOptionsPage::OptionsInspectorExit);

    FMenu->addAction(QStringLiteral("&Check All"), this, [this] { mniCheckUncheckAllClick(true); })
        ->setObjectName(QStringLiteral("mniCheckAll"));
    FMenu->addAction(QStringLiteral("&Uncheck All"), this, [this] { mniCheckUncheckAllClick(false); })
        ->setObjectName(QStringLiteral("mniUncheckAll"));
    FInspector->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FInspector, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FMenu->popup(FInspector->viewport()->mapToGlobal(pos)); });
    Reload();
}

// Copies every field's value onto its check row, then refreshes whether "Use WMI" may be edited.
void TOptionsPage::Reload() {
    for (size_t i = 0; i < FRows.size(); ++i)
        FInspector->SetChecked(FRows[i], FOptions.Option(int(i)));
    ShowReadOnlyState();
}

void TOptionsPage::ShowReadOnlyState() {
    // Read-only for as long as a WMI option is checked.
    FInspector->SetRowReadOnly(FRows[kUseWmi], FOptions.UseWmiReadOnly());
}

bool TOptionsPage::OptionsInspectorEditing(QTreeWidgetItem* row) const {
    return !FInspector->RowReadOnly(row);
}

// Stores the edited row's value, applies the WMI rule and redraws every row. Checking Monitor Type
// therefore also shows "Use WMI" checked and read-only. A row not in FRows only triggers the rule
// and the redraw.
void TOptionsPage::OptionsInspectorEdited(QTreeWidgetItem* row) {
    const auto found = std::find(FRows.begin(), FRows.end(), row);
    if (found != FRows.end())
        FOptions.SetOption(int(found - FRows.begin()), FInspector->Checked(row));
    FOptions.ApplyWmiRule();
    Reload();
}

void TOptionsPage::OptionsInspectorExit() {
    // Writes the mask each time the inspector is left; the table's later edits are saved only by
    // the next exit.
    FOptions.SaveEnumOptions();
}

void TOptionsPage::mniCheckUncheckAllClick(bool checked) {
    // ApplyWmiRule is not needed here: with all checked "Use WMI" is on, and with none checked no
    // option needs it.
    FOptions.CheckAll(checked);
    // The read-only state of "Use WMI" is left as it was; it is recomputed at the next edit.
    for (size_t i = 0; i < FRows.size(); ++i)
        FInspector->SetChecked(FRows[i], FOptions.Option(int(i)));
}

// ---------------------------------------------------------------------------------------------------------------
// TMachineFilters

const QString TMachineFilters::AllEntry = QStringLiteral("[All]");
// The pick list's entry that opens CustomFilterDialog for the row's field.
const QString TMachineFilters::CustomEntry = QStringLiteral("[Custom...]");

TMachineFilters::TMachineFilters(QWidget* parent)
    : QWidget(parent), FInspector(new TInspector(this)), FMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("tsFiltering"));
    FInspector->setObjectName(QStringLiteral("FilterInspector"));
    FInspector->setRootIsDecorated(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FInspector);
    // Each drop-down is filled fresh from the table, so it lists the rows present when it opens.
    FInspector->OnDropDown = [this](QTreeWidgetItem* row, QStringList& items) { FillFilterPickList(row, items); };
    connect(FInspector, &TInspector::CloseUp, this, &TMachineFilters::FilterValueChanged);
    QAction* clear =
        FMenu->addAction(QStringLiteral("&Clear All Filters"), this, &TMachineFilters::mniClearAllFiltersClick);
    clear->setObjectName(QStringLiteral("mniClearAllFilters"));
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // Ctrl+Delete works only while focus is inside the inspector; adding the action to the
    // inspector makes the shortcut active there.
    clear->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FInspector->addAction(clear);
    FInspector->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FInspector, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FMenu->popup(FInspector->viewport()->mapToGlobal(pos)); });
}

// Filtering goes through FilterRecord from here on; a null table leaves the pages showing no rows
// and filtering nothing.
void TMachineFilters::SetTable(TkbmMemTable* table) {
    FTable = table;
    if (FTable)
        FTable->OnFilterRecord = [this](TkbmMemTable& t) { return FilterRecord(t); };
}

// Rebuilds one pick row per visible field, with the field name as the row's hint. Updates are off
// meanwhile to avoid redrawing row by row. The captions are recoloured afterwards, since
// conditions may already exist.
void TMachineFilters::BuildFilterRows() {
    FInspector->setUpdatesEnabled(false);
    FInspector->ClearRows();
    if (FTable)
        for (TField* field : FTable->Fields())
            if (field->Visible())
                FInspector->AddPickRow(field->DisplayLabel(), field->FieldName());
    FInspector->setUpdatesEnabled(true);
    ShowCaptionColors();
}

// Lists every non-blank value of the row's field, one entry per line for memo fields. It adds
// "[All]", sorts case-insensitively and keeps one of each value regardless of case. "[Custom...]"
// is added only when a real value exists. For example, "PC1", "pc1" and "PC2" give one of PC1 or
// pc1, then PC2, "[All]" and "[Custom...]".
void TMachineFilters::FillFilterPickList(QTreeWidgetItem* row, QStringList& items) {
    items.clear();
    if (FTable) {
        TField* field = FTable->FindField(TInspector::Hint(row));
        // The values come from the rows, which a running scan holds: there are none to offer then.
        const TTableLockAttempt lock(FTable->TableLock());
        if (field && lock.Held()) {
            // By index, so the table's cursor and its views are left alone.
            const bool memo = field->DataType() == ftMemo || field->DataType() == ftFmtMemo;
            for (int r = 0; r < FTable->RecordCount(); ++r) {
                const QString text = FTable->RowDisplayText(r, field->Index());
                if (memo) {
                    // A blank line is no value to filter by (it would match every memo).
                    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
                    for (const QString& line : text.split(lineBreak))
                        if (!line.trimmed().isEmpty())
                            items << line;
                } else if (!text.trimmed().isEmpty()) {
                    items << text;
                }
            }
        }
    }
    // "[All]" is offered even when the table is locked or has no values.
    items << AllEntry;
    // Sorted, duplicates (in any letter case) once.
    std::sort(items.begin(), items.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // std::unique only removes neighbours, which works because the sort has placed values equal up
    // to case next to each other.
    items.erase(std::unique(items.begin(), items.end(),
                            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
                items.end());
    // More than one entry means at least one value besides "[All]", the only case where a custom
    // condition is offered.
    if (items.size() > 1) {
        items << CustomEntry;
        std::sort(items.begin(), items.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    }
}

// Linear search by field name, ignoring case; the first match wins.
int TMachineFilters::IndexOfFieldFilter(const QString& fieldName) const {
    for (size_t i = 0; i < MachineFilterList.size(); ++i)
        if (MachineFilterList[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A field keeps either its one equality condition or the custom dialog's conditions. Every earlier
// condition for the field is dropped first, and the search restarts after each erase because
// indexes shift. An empty value only removes conditions.
void TMachineFilters::FilterValueChanged(QTreeWidgetItem* row, const QString& value) {
    FiltersChanged = true;
    const QString fieldName = TInspector::Hint(row);
    for (int i = IndexOfFieldFilter(fieldName); i >= 0; i = IndexOfFieldFilter(fieldName))
        MachineFilterList.erase(MachineFilterList.begin() + i);
    if (value == AllEntry) {
        FInspector->SetText(row, QString());
    } else if (value == CustomEntry) {
        // On no dialog or a cancel, the field's conditions are already gone, so clearing the text
        // shows it as unfiltered.
        if (!CustomFilterDialog || !CustomFilterDialog(fieldName, MachineFilterList))
            FInspector->SetText(row, QString());
    } else if (!value.isEmpty()) {
        // A picked value becomes an AND condition, compared for equality.
        MachineFilterList.push_back({false, fopEqual, fieldName, value});
    }
    ApplyFilter();
}

// Folds the conditions left to right with no precedence, starting from true. For example, take "OS
// = Windows 10" (AND) and then "OS = Windows 11" (OR) with a record holding "windows 11". The
// first gives false and the second gives true, so the record passes. An OR as the first condition
// is always skipped.
bool TMachineFilters::FilterRecord(TkbmMemTable& table) const {
    bool accept = true;
    for (const TFilterRec& condition : MachineFilterList) {
        TField* field = table.FindField(condition.FieldName);
        // A condition on a field the table lacks ends the evaluation, and the result so far
        // stands.
        if (!field)
            break;
        if (condition.OrWithPrevious ? accept : !accept)
            continue; // the condition cannot change the answer
        const QString text = field->AsString();
        const bool memo = field->DataType() == ftMemo || field->DataType() == ftFmtMemo;
        bool matches = false;
        switch (condition.Operator) {
        case fopNotEqual:
            // Memo fields match by containment, case-sensitive; other fields by a whole-value
            // comparison that ignores case.
            matches = memo ? !text.contains(condition.Value) : text.compare(condition.Value, Qt::CaseInsensitive) != 0;
            break;
        case fopBlanks:
            // Blank means exactly empty; a value of spaces counts as non-blank.
            matches = text.isEmpty();
            break;
        case fopNonBlanks:
            matches = !text.isEmpty();
            break;
        default: // the ordering operators compare as "equals"
            matches = memo ? text.contains(condition.Value) : text.compare(condition.Value, Qt::CaseInsensitive) == 0;
            break;
        }
        accept = condition.OrWithPrevious ? (accept || matches) : (accept && matches);
    }
    return accept;
}

bool TMachineFilters::Filtered() const {
    return FTable && FTable->Filtered();
}

// The table is filtered only while conditions exist. Refresh reruns FilterRecord over the rows.
// The signal reports the table's state, which is false when there is no table.
void TMachineFilters::ApplyFilter() {
    if (FTable) {
        FTable->SetFiltered(!MachineFilterList.empty());
        FTable->Refresh();
    }
    ShowCaptionColors();
    emit FilterApplied(Filtered());
}

// Blue marks a field that has at least one condition.
void TMachineFilters::ShowCaptionColors() {
    for (QTreeWidgetItem* row : FInspector->Rows())
        FInspector->SetCaptionColor(row, IndexOfFieldFilter(TInspector::Hint(row)) >= 0 ? QColor(Qt::blue)
                                                                                        : QColor(Qt::black));
    FInspector->viewport()->update();
}

// Clears every row's text and every condition, including custom ones, then unfilters the table.
void TMachineFilters::mniClearAllFiltersClick() {
    for (QTreeWidgetItem* row : FInspector->Rows())
        FInspector->SetText(row, QString());
    FiltersChanged = true;
    MachineFilterList.clear();
    ApplyFilter();
}

// Entering the filter page resets FiltersChanged. Leaving it calls rebuildTree only when a filter
// was edited meanwhile. Either way the caption names the machine tab by the current filter state.
QString TMachineFilters::PageChanging(bool toFilterPage, const std::function<void()>& rebuildTree) {
    const QString caption = Filtered() ? QStringLiteral("Filtered &Machines") : QStringLiteral("Available &Machines");
    if (toFilterPage) {
        FiltersChanged = false;
        return caption;
    }
    if (FiltersChanged && rebuildTree)
        rebuildTree();
    return caption;
}
