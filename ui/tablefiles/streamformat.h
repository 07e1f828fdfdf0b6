#pragma once
// The base of the table file formats: the option sets, the save and load field maps, and the steps
// around every save and load (controls suspended, the table locked, the filter lifted for a save,
// progress 0 and 100). The binary and the CSV table files derive from it.
//
// A load that fails leaves the table exactly as it was before the load (fields, records, counters),
// so a half-read file never reaches a table that an automatic save would later write back.
#include "platform/data/memtable.h"

#include <QBuffer>
#include <QFlags>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// Members of every option set; each set property holds the members of its row only. The first member
// of a two-member set acts on saving, the second on loading.
enum TkbmStreamFlag : quint32 {
    sfSaveData = 1u << 0,
    sfLoadData = 1u << 1,
    sfSaveCalculated = 1u << 2,
    sfLoadCalculated = 1u << 3,
    sfSaveLookup = 1u << 4,
    sfLoadLookup = 1u << 5,
    sfSaveNonVisible = 1u << 6,
    sfLoadNonVisible = 1u << 7,
    sfSaveBlobs = 1u << 8,
    sfLoadBlobs = 1u << 9,
    sfSaveDef = 1u << 10,
    sfLoadDef = 1u << 11,
    sfSaveIndexDef = 1u << 12,
    sfLoadIndexDef = 1u << 13,
    sfSaveFiltered = 1u << 14,
    sfSaveIgnoreRange = 1u << 15,
    sfSaveIgnoreMasterDetail = 1u << 16,
    sfSaveDeltas = 1u << 17,
    sfLoadDeltas = 1u << 18,
    sfSaveDontFilterDeltas = 1u << 19,
    sfSaveAppend = 1u << 20,
    sfSaveInsert = 1u << 21,
    sfSaveFieldKind = 1u << 22,
    sfLoadFieldKind = 1u << 23,
    sfLoadFromStart = 1u << 24,
    // binary format
    sfSaveUsingIndex = 1u << 25,
    // CSV format
    sfSaveLocalFormat = 1u << 26,
    sfLoadLocalFormat = 1u << 27,
    sfSaveQuoteOnlyStrings = 1u << 28,
    sfSaveNoHeader = 1u << 29,
    sfLoadNoHeader = 1u << 30,
    sfSavePlaceholders = 1u << 31,
};
Q_DECLARE_FLAGS(TkbmStreamFlags, TkbmStreamFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TkbmStreamFlags)

class TkbmCustomStreamFormat : public TMemTableFormat {
public:
    TkbmCustomStreamFormat();
    ~TkbmCustomStreamFormat() override;

    // Option sets; defaults as listed.
    TkbmStreamFlags sfData = sfSaveData | sfLoadData;
    TkbmStreamFlags sfCalculated;
    TkbmStreamFlags sfLookup;
    TkbmStreamFlags sfNonVisible = sfSaveNonVisible | sfLoadNonVisible;
    TkbmStreamFlags sfBlobs = sfSaveBlobs | sfLoadBlobs;
    TkbmStreamFlags sfDef = sfSaveDef | sfLoadDef;
    TkbmStreamFlags sfIndexDef = sfSaveIndexDef | sfLoadIndexDef;
    TkbmStreamFlags sfFiltered = sfSaveFiltered;
    TkbmStreamFlags sfIgnoreRange = sfSaveIgnoreRange;
    TkbmStreamFlags sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
    TkbmStreamFlags sfDeltas;
    TkbmStreamFlags sfDontFilterDeltas;
    TkbmStreamFlags sfAppend;
    TkbmStreamFlags sfFieldKind = sfSaveFieldKind;
    TkbmStreamFlags sfFromStart = sfLoadFromStart;

    /// Read-only information ("1.00" here, each format its own); setting it changes nothing.
    QString Version() const { return GetVersion(); }
    void SetVersion(const QString&) {}

    std::function<void(TkbmCustomStreamFormat&)> OnBeforeSave;
    std::function<void(TkbmCustomStreamFormat&)> OnAfterSave;
    std::function<void(TkbmCustomStreamFormat&)> OnBeforeLoad;
    std::function<void(TkbmCustomStreamFormat&)> OnAfterLoad;
    /// Writes the saved bytes (source, from its start) to the caller's stream (target) in its own form.
    std::function<void(TkbmMemTable&, QIODevice& source, QIODevice& target)> OnCompress;
    /// Writes the decoded bytes of the caller's stream (source) into target.
    std::function<void(TkbmMemTable&, QIODevice& source, QIODevice& target)> OnDeCompress;

    /// Copies the fifteen option sets.
    virtual void Assign(const TkbmCustomStreamFormat& source);

    /// Every member that is on, each taken from its own set.
    virtual TkbmStreamFlags Options() const;
    bool Has(TkbmStreamFlag flag) const { return Options().testFlag(flag); }

    void SaveTableToStream(TkbmMemTable& table, QIODevice& stream) override;
    void LoadTableFromStream(TkbmMemTable& table, QIODevice& stream) override;
    bool SavesAtEndOfFile() const override { return Has(sfSaveAppend); }

    /// Per table field: its own index when the save writes it, else -1.
    const std::vector<int>& SaveFieldMap() const { return m_saveFields; }
    /// Per column of the source: the table field it feeds, or -1.
    const std::vector<int>& LoadFieldMap() const { return m_loadFields; }

protected:
    virtual QString GetVersion() const { return QStringLiteral("1.00"); }
    virtual void BuildSaveFieldMap(TkbmMemTable& table);
    virtual void BeginSave(TkbmMemTable& table);
    virtual void WriteDefinitions(TkbmMemTable&) {}
    virtual void WriteRecords(TkbmMemTable&) {}
    virtual void SaveTable(TkbmMemTable& table);
    /// Runs after a failure too (Failed() tells which), and must then not throw.
    virtual void EndSave(TkbmMemTable& table);
    virtual QStringList ListFileFields(TkbmMemTable& table);
    virtual void BuildLoadFieldMap(TkbmMemTable& table);
    virtual int MatchFileField(TkbmMemTable& table, const QString& column, int columnIndex);
    virtual void BeginLoad(TkbmMemTable& table);
    virtual void ReadDefinitions(TkbmMemTable&) {}
    virtual void ReadRecords(TkbmMemTable&) {}
    virtual void LoadTable(TkbmMemTable& table);
    /// Runs after a failure too (the table is already restored), and must then not throw.
    virtual void EndLoad(TkbmMemTable& table);

    /// The caller's stream and the stream the format writes or reads (a buffer when a hook is set).
    QIODevice* OrigStream() const { return m_origStream; }
    QIODevice* WorkStream() const { return m_workStream; }
    bool Failed() const { return m_failed; }
    /// True while LoadTable builds the map for the load proper (after the definitions).
    bool LoadingProper() const { return m_loadingProper; }
    std::vector<int>& SaveFields() { return m_saveFields; }
    std::vector<int>& LoadFields() { return m_loadFields; }

    /// Calls Write(record) for each stored record a save writes: the visible ones that the table's
    /// OnSaveRecord accepts, each the table's current record meanwhile; reports the save's progress.
    template <typename TWrite> void ForEachRecordToSave(TkbmMemTable& table, TWrite write) {
        const int count = table.StoredRecordCount();
        for (int p = 0; p < count; ++p) {
            if (p % 100 == 0)
                table.Progress(int(qint64(p) * 100 / count), mtpcSave);
            if (!table.IsStoredRecordVisible(p))
                continue;
            const TStoredRecord& record = table.StoredRecord(p);
            TkbmMemTable::RecordAccessScope scope(table, TRecordView::Of(table.Layout(), record.Data));
            if (table.OnSaveRecord) {
                bool accept = true;
                table.OnSaveRecord(table, accept);
                if (!accept)
                    continue;
            }
            write(record);
        }
    }

private:
    QIODevice* m_origStream = nullptr;
    QIODevice* m_workStream = nullptr;
    std::unique_ptr<QBuffer> m_buffer;
    std::vector<int> m_saveFields;
    std::vector<int> m_loadFields;
    bool m_opened = false;
    bool m_failed = false;
    bool m_loadingProper = false;
    bool m_wasFiltered = false;
    TBookmark m_current;
    std::unique_ptr<TkbmMemTable::Snapshot> m_snapshot;
};
