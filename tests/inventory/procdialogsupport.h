#pragma once
// Shared by the tests of the machine dialogs that work on a background thread: a fixture with the inventory
// network, the registry root of the base forms and scripted dialogs, a wait for a dialog to become idle, and
// readers of the grid exports (Python's html.parser and ElementTree, xlrd for the workbooks).
#include "inventory/processedmachinesform.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/testsupport.h"
#include "tests/inventory/inventorynet.h"
#include "ui/qvybaseform.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <vector>

/// Readable failures for lists of texts.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '"' << list.join("\", \"").toStdString() << '"';
}

namespace procdialogs {

/// What every dialog test needs besides its network: the base forms' registry root, scripted dialogs and a
/// short pause at the end of each dialog thread.
class DialogScope {
public:
    DialogScope() : FinishDelay(TBaseProcessThread::FinishDelayMs) {
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
        TBaseProcessThread::FinishDelayMs = 20;
    }
    ~DialogScope() {
        TBaseProcessThread::FinishDelayMs = FinishDelay;
        RegIni_Path.clear();
    }
    TScriptedDialogs Scripted;

private:
    int FinishDelay;
};

/// A network fixture with the dialog scope around each test.
template <class NetworkTest> class WithDialogScope : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        Scope = std::make_unique<DialogScope>();
    }
    void TearDown() override {
        Scope.reset();
        NetworkTest::TearDown();
    }
    std::unique_ptr<DialogScope> Scope;
    TScriptedDialogs& Scripted() { return Scope->Scripted; }
};

/// On the inventory tests' network (no domain controllers).
class DialogTest : public WithDialogScope<inventorynet::InventoryNetworkTest> {};
/// On a fresh copy of the demo network (domain controllers, trusted domains, a workgroup, machines offline).
class DemoDialogTest : public WithDialogScope<inventorynet::SharedNetworkTest<testsupport::PrepareDemoNetwork>> {};

/// Lets a start-up still queued (a dialog just shown) run, then waits until the dialog has no thread and is no
/// longer busy.
inline bool WaitIdle(TBaseProcessedMachinesForm& form, int timeoutMs = 10000) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return testsupport::WaitUntil([&] { return !form.ProcessThread && !form.Busy(); }, timeoutMs);
}

/// Runs a Python script (system interpreter, which has xlrd) on a file; its output is a JSON list of rows.
inline std::vector<QStringList> PythonRows(const char* script, const QString& file) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "python did not finish";
        return {};
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << (cell.isNull() ? QString() : cell.toVariant().toString());
        rows.push_back(cells);
    }
    return rows;
}

inline std::vector<QStringList> HtmlRows(const QString& file) {
    return PythonRows(R"(
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag in ('td', 'th'): self.cell = ''
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
print(json.dumps(p.rows))
)",
                      file);
}

/// The column captions, then the rows.
inline std::vector<QStringList> XmlRows(const QString& file) {
    return PythonRows(R"(
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
rows = [[c.get('Caption') for c in root.find('Columns')]]
rows += [[v.text or '' for v in r] for r in root.find('Rows')]
print(json.dumps(rows))
)",
                      file);
}

inline std::vector<QStringList> XlsRows(const QString& file) {
    return PythonRows(R"(
import json, sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps([[str(sheet.cell_value(r, c)) for c in range(sheet.ncols)] for r in range(sheet.nrows)]))
)",
                      file);
}

} // namespace procdialogs
