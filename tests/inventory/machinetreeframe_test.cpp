// The machine table and its tree without a network: the nodes a row makes, the selection rules, the
// editing commands, the machine list files and dropping machines on a queue or another tree.
#include "core/log.h"
#include "core/network.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/testsupport.h"
#include "tests/inventory/machinetree.h"
#include "ui/qvymsgdialog.h"

#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// One row of the machine table as a test states it. Only the flags, the three names, the
// description and the applications text vary. Flags defaults to dcBasic, and Description and Apps
// default to empty strings.
struct Row {
    const char* Provider;
    const char* Domain;
    const char* Machine;
    TDataContentFlags Flags = dcBasic;
    const char* Description = "";
    const char* Apps = "";
};

class MachineTree : public ::testing::Test {
protected:
    void Add(const Row& r) {
        TkbmMemTable& t = *Frame.tbMachineData;
        t.Append();
        t.Field(mfDataContentFlag)->SetAsLargeInt(r.Flags);
        t.Field(mfProviderName)->SetAsString(QString::fromLatin1(r.Provider));
        t.Field(mfDomainName)->SetAsString(QString::fromLatin1(r.Domain));
        t.Field(mfMachineName)->SetAsString(QString::fromLatin1(r.Machine));
        t.Field(mfDescription)->SetAsString(QString::fromLatin1(r.Description));
        t.Field(mfIPAddress)->SetAsString(QStringLiteral("10.0.0.1"));
        t.Field(mfPhysicalMemory)->SetAsInteger(512);
        t.Field(mfMACAddress)->SetAsString(QStringLiteral("00-11-22-33-44-55"));
        t.Field(mfScanDate)->SetValue(QDate(2008, 5, 1));
        t.Field(mfInstalledApps)->SetAsString(QString::fromLatin1(r.Apps));
        t.Post();
    }
    // Posts every row first and rebuilds the tree once at the end. A test that calls Add on its
    // own, to change a built table, has to call RebuildTree itself before it looks at nodes.
    void Build(std::initializer_list<Row> rows) {
        for (const Row& r : rows)
            Add(r);
        Frame.RebuildTree();
    }
    // Paths are captions joined by '/', e.g. "Net/CORP/PC1". The result is null as soon as one
    // caption is missing.
    QTreeWidgetItem* Node(const QString& path) const { return machinetree::Node(Frame, path); }
    static QStringList Children(const QTreeWidgetItem* node) { return machinetree::Children(node); }
    // Selects whole rows through the selection model, in the order given, so the frame's selection
    // rules see them in that order. With clear set to false the new paths join the current
    // selection. A missing path fails the ASSERT, which returns from this helper only and lets the
    // test go on.
    void Select(std::initializer_list<const char*> paths, bool clear = true) {
        if (clear)
            Frame.tlMachineList->clearSelection();
        for (const char* path : paths) {
            QTreeWidgetItem* node = Node(QString::fromLatin1(path));
            ASSERT_TRUE(node) << path;
            Frame.tlMachineList->selectionModel()->select(Frame.tlMachineList->indexFromItem(node),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Reads the machine names in table order, up to RecordCount. Under an active filter this
    // counts and reads only the rows the filter lets through.
    QStringList MachineNames() const {
        QStringList names;
        for (int row = 0; row < Frame.tbMachineData->RecordCount(); ++row)
            names.append(Frame.tbMachineData->RowValue(row, mfMachineName).toString());
        return names;
    }

    // A fresh frame for each test, so IDs start again at 0 and follow the order of Add.
    TEnumTreeListDataFrame Frame;
    // Answers the dialogs the frame opens, in queue order. QueueDialog callbacks return the
    // dialog's result, QueueFileName supplies the name for the next file dialog, and Asked records
    // every dialog that was asked for.
    TScriptedDialogs Dialogs;
};

} // namespace

// Each flag adds its own detail child, so the set of children follows the flags row by row. DESC
// has only dcDescription, which puts the text in column 1 and adds a "Scan Date" child. BARE, with
// dcBasic alone, gets no children.
TEST_F(MachineTree, NodesOfARowFollowItsFlags) {
    Build({{"Net", "CORP", "RED", dcBasic | dcDisconnected | dcDescription | dcIPAddress, "Unplugged"},
           {"Net", "CORP", "DESC", dcBasic | dcDescription, "Front desk"},
           {"Net", "CORP", "BARE", dcBasic},
           {"Net", "CORP", "FULL", dcBasic | dcIPAddress | dcMACAddress | dcPhysicalMemory | dcInstalledApps, "",
            "Zip Tool (1)\r\nOffice\r\noffice\r\n"},
           {"Net", "CORP", "NOAPPS", dcBasic | dcInstalledApps}});
    QTreeWidgetItem* red = Node(QStringLiteral("Net/CORP/RED"));
    ASSERT_TRUE(red);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(red), nkDisconnectedMachine);
    EXPECT_EQ(red->childCount(), 0);
    EXPECT_EQ(red->text(1), QStringLiteral("Unplugged")); // the description shows also for an unconfirmed machine

    EXPECT_EQ(Children(Node(QStringLiteral("Net/CORP/DESC"))), QStringList{"Scan Date"});
    EXPECT_EQ(Node(QStringLiteral("Net/CORP/DESC"))->text(1), QStringLiteral("Front desk"));
    EXPECT_TRUE(Children(Node(QStringLiteral("Net/CORP/BARE"))).isEmpty());

    QTreeWidgetItem* full = Node(QStringLiteral("Net/CORP/FULL"));
    EXPECT_EQ(Children(full),
              (QStringList{"IP Address", "MACAddress", "Physical Memory", "Scan Date", "Installed Apps"}));
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(full->child(4)), nkAppsHeading);
    // The applications text "Zip Tool (1)\r\nOffice\r\noffice\r\n" gives two nodes, sorted. The
    // trailing line break adds no empty entry, and "office" adds no node beside "Office".
    EXPECT_EQ(Children(full->child(4)), (QStringList{"Office", "Zip Tool (1)"}));
    EXPECT_EQ(full->child(2)->text(1), QStringLiteral("512"));
    // An application node carries its machine's node ID, so anything that maps a node to a row
    // works from inside the applications list too.
    EXPECT_EQ(TEnumTreeListDataFrame::NodeId(full->child(4)->child(0)), TEnumTreeListDataFrame::NodeId(full));
    // Applications alone earn no "Scan Date" row, and an empty list no heading.
    EXPECT_TRUE(Children(Node(QStringLiteral("Net/CORP/NOAPPS"))).isEmpty());

    // Every row's Node refers to the node that shows it.
    for (int row = 0; row < Frame.tbMachineData->RecordCount(); ++row) {
        // mfNode holds the row's own ID, and MachineNodeOfId goes back from that ID to the node
        // whose caption is the row's machine name.
        const qint32 id = Frame.tbMachineData->RowValue(row, mfID).toInt();
        EXPECT_EQ(Frame.tbMachineData->RowValue(row, mfNode).toInt(), id);
        EXPECT_EQ(Frame.MachineNodeOfId(id)->text(0), Frame.tbMachineData->RowValue(row, mfMachineName).toString());
    }
}

// Providers are sorted at the top level, but a domain name shared by two providers gets one node
// under the provider of the first row that names it. Here that is Beta Net, because B1 was added
// first. So A1 hangs under Beta Net/SHARED, and Alpha Net keeps only OWN.
TEST_F(MachineTree, RebuildGroupsOneDomainNameUnderItsFirstProviderAndHonoursTheFilter) {
    Build({{"Beta Net", "SHARED", "B1"}, {"Alpha Net", "SHARED", "A1"}, {"Alpha Net", "OWN", "A2"}});
    EXPECT_EQ(Children(Frame.tlMachineList->invisibleRootItem()), (QStringList{"Alpha Net", "Beta Net"}));
    EXPECT_EQ(Children(Node(QStringLiteral("Beta Net/SHARED"))), (QStringList{"A1", "B1"}));
    EXPECT_EQ(Children(Node(QStringLiteral("Alpha Net"))), QStringList{"OWN"});

    // With the filter on, only A2 passes and Beta Net loses its only machine, so the rebuild
    // leaves out its node entirely.
    Frame.tbMachineData->SetFilter(QStringLiteral("MachineName = 'A2'"));
    Frame.tbMachineData->SetFiltered(true);
    Frame.RebuildTree();
    EXPECT_EQ(Children(Frame.tlMachineList->invisibleRootItem()), QStringList{"Alpha Net"});
    EXPECT_EQ(Children(Node(QStringLiteral("Alpha Net"))), QStringList{"OWN"});
}

namespace {

// The mean colour of a node's picture over its opaque pixels.
QColor MeanColour(const QTreeWidgetItem* node) {
    // Draws the icon at 16×16 and converts it to ARGB32, so that pixelColor reports a real alpha
    // value for each pixel.
    const QImage image = node->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels that are mostly transparent are skipped, so a see-through background does not
            // pull the mean toward black.
            if (c.alpha() < 128)
                continue;
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    // An icon with no opaque pixel gives an invalid QColor, and Reddish rejects it.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool Reddish(const QColor& c) {
    // Red must exceed twice both green and blue. For example, (200, 90, 90) passes, but (200, 100,
    // 50) fails, because 200 is not more than 2×100.
    return c.isValid() && c.red() > 2 * c.green() && c.red() > 2 * c.blue();
}

} // namespace

TEST_F(MachineTree, UnconfirmedMachinesAreDrawnRed) {
    Build({{"Net", "CORP", "PC1"}, {"Net", "CORP", "RED", dcBasic | dcDisconnected}});
    EXPECT_TRUE(Reddish(MeanColour(Node(QStringLiteral("Net/CORP/RED")))));
    EXPECT_FALSE(Reddish(MeanColour(Node(QStringLiteral("Net/CORP/PC1")))));
    Select({"Net/CORP/RED"});
    // IgnoreDeadMachines works on the selected nodes, so RED must be selected first for its
    // picture to lose the red.
    Frame.IgnoreDeadMachines();
    EXPECT_FALSE(Reddish(MeanColour(Node(QStringLiteral("Net/CORP/RED")))));

    Select({"Net/CORP/PC1", "Net/CORP/RED"});
    // PC1 is the first record. Its flags are changed here without a rebuild, so the red copy below
    // shows that the drop reads the row as it is at the moment of the drop.
    Frame.tbMachineData->First();
    Frame.tbMachineData->Edit();
    Frame.tbMachineData->Field(mfDataContentFlag)->SetAsLargeInt(dcBasic | dcDisconnected);
    Frame.tbMachineData->Post();
    QTreeWidget other;
    // With true, the drop copies the selected machines into a plain tree under one top-level node.
    // Its first child is PC1.
    Frame.DropOnControl(&other, Frame.tlMachineList, true);
    ASSERT_EQ(other.topLevelItemCount(), 1);
    EXPECT_TRUE(Reddish(MeanColour(other.topLevelItem(0)->child(0)))); // PC1, now unconfirmed
}

TEST_F(MachineTree, RebuildKeepsWhatTheUserExpanded) {
    Build({{"Net", "CORP", "PC1", dcBasic | dcIPAddress},
           {"Net", "CORP", "PC2", dcBasic | dcIPAddress},
           {"Net", "HOME", "PC3", dcBasic | dcIPAddress}});
    // Expands the provider, the domain and PC2, which has an IP child and so can be expanded. PC1
    // and the HOME domain stay collapsed.
    Node(QStringLiteral("Net"))->setExpanded(true);
    Node(QStringLiteral("Net/CORP"))->setExpanded(true);
    Node(QStringLiteral("Net/CORP/PC2"))->setExpanded(true);
    // The new row names the domain in lower case, yet it joins the CORP node and takes CORP's
    // place in the sort. Domain captions therefore match without regard to letter case.
    Add({"Net", "corp", "PC4", dcBasic | dcIPAddress}); // another letter case, as another dialog may write it
    // After the rebuild, the expanded state returns for the same captions only. The new PC4 node
    // and the nodes the user never opened stay collapsed.
    Frame.RebuildTree();
    EXPECT_TRUE(Node(QStringLiteral("Net"))->isExpanded());
    EXPECT_TRUE(Node(QStringLiteral("Net/CORP"))->isExpanded());
    EXPECT_TRUE(Node(QStringLiteral("Net/CORP/PC2"))->isExpanded());
    EXPECT_FALSE(Node(QStringLiteral("Net/CORP/PC1"))->isExpanded());
    EXPECT_FALSE(Node(QStringLiteral("Net/CORP/PC4"))->isExpanded());
    EXPECT_FALSE(Node(QStringLiteral("Net/HOME"))->isExpanded());
    EXPECT_EQ(Children(Node(QStringLiteral("Net/CORP"))), (QStringList{"PC1", "PC2", "PC4"}));
}

// The first selected node sets the kind. Nodes of other kinds are dropped, and a provider stays
// alone.
TEST_F(MachineTree, SelectionIsOneProviderOrDomainsOrMachines) {
    Build({{"Net", "CORP", "PC1"}, {"Net", "CORP", "PC2", dcBasic | dcDisconnected}, {"Net", "HOME", "PC3"}});
    // PC1 comes first, so the domain is left out. PC2 counts as a machine even though it is
    // unconfirmed, which gives three nodes.
    Select({"Net/CORP/PC1", "Net/CORP", "Net/CORP/PC2", "Net/HOME/PC3"});
    EXPECT_EQ(Frame.tlMachineList->SelectedNodes().size(), 3);
    // A domain comes first here, so PC1 is dropped and both domains remain.
    Select({"Net/CORP", "Net/CORP/PC1", "Net/HOME"});
    EXPECT_EQ(Frame.tlMachineList->SelectedNodes(), (QList<QTreeWidgetItem*>{Node("Net/CORP"), Node("Net/HOME")}));
    // Net is a provider, which takes no companions, so CORP is dropped.
    Select({"Net", "Net/CORP"});
    EXPECT_EQ(Frame.tlMachineList->SelectedNodes(), QList<QTreeWidgetItem*>{Node("Net")});
    Frame.tlMachineList->clearSelection();
    Select({"Net/CORP/PC1"});
    Frame.tlMachineList->clearSelection();
    // A detail row never joins.
    Frame.tlMachineList->selectionModel()->select(Frame.tlMachineList->indexFromItem(Node("Net/CORP/PC1")),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The select call goes straight to the selection model rather than through Select, and still
    // ends with exactly one selected node.
    EXPECT_EQ(Frame.tlMachineList->SelectedNodes().size(), 1);
}

// Building on the shared domain node means Alpha/CORP holds both PC1 rows. The IDs are 0, 1 and 2,
// in the order the rows were added.
TEST_F(MachineTree, SelectedMachinesAreFoundByTheirNodesIds) {
    // Two providers share CORP, so both PC1 hang under one domain node; a lookup by domain and caption would
    // find the first row twice.
    Build({{"Alpha", "CORP", "PC1"}, {"Beta", "CORP", "PC1"}, {"Alpha", "CORP", "PC2", dcBasic | dcDisconnected}});
    Select({"Alpha/CORP"});
    TIntegerList ids;
    // With true the unconfirmed PC2 (ID 2) is included. With false, on the next call, it is left
    // out.
    ASSERT_TRUE(Frame.SelectedMachineIds(true, ids));
    EXPECT_EQ(ids.Items(), (QList<qint32>{0, 1, 2}));
    ids.Clear();
    ASSERT_TRUE(Frame.SelectedMachineIds(false, ids));
    EXPECT_EQ(ids.Items(), (QList<qint32>{0, 1}));
    Frame.tlMachineList->clearSelection();
    ids.Clear();
    // With nothing selected, the call returns false.
    EXPECT_FALSE(Frame.SelectedMachineIds(true, ids));
}

TEST_F(MachineTree, DeleteTakesEmptyGroupsAlong) {
    Build({{"Net", "CORP", "PC1"}, {"Net", "CORP", "PC2"}, {"Other", "LAB", "LAB1"}});
    Select({"Other/LAB/LAB1", "Net/CORP/PC1"});
    // The program's own box asks, with OK and Cancel.
    QString asked;
    // Queues one answer for the next dialog. It records the title, the message and the button
    // captions, sorted so that their layout order does not matter, and returns the given button.
    // Any other kind of dialog gets mrCancel. The lambda keeps a reference to asked, so the frame
    // must ask before the test ends.
    auto answer = [&](int button) {
        Dialogs.QueueDialog([&asked, button](QDialog* d) {
            auto* box = qobject_cast<TQvyMsgDialog*>(d);
            if (!box)
                return int(mrCancel);
            QStringList buttons;
            for (QPushButton* b : box->findChildren<QPushButton*>())
                buttons << b->text();
            buttons.sort();
            asked = box->windowTitle() + u'/' + box->MessageLabel()->text() + u'/' + buttons.join(u',');
            return button;
        });
    };
    // Cancel must leave all three rows in place. The recorded text shows the title, the question
    // and the two buttons that were offered.
    answer(mrCancel);
    Frame.DeleteSelectedNodes();
    EXPECT_EQ(Frame.tbMachineData->RecordCount(), 3);
    EXPECT_EQ(asked, QStringLiteral("Delete itmes/Delete selected items?/Cancel,OK"));
    answer(mrOk);
    // OK deletes LAB1 and PC1. Deleting LAB1 empties the Other provider, so the provider goes too,
    // while Net/CORP keeps PC2.
    Frame.DeleteSelectedNodes();
    EXPECT_EQ(MachineNames(), QStringList{"PC2"});
    EXPECT_EQ(Children(Frame.tlMachineList->invisibleRootItem()), QStringList{"Net"});
    EXPECT_EQ(Children(Node(QStringLiteral("Net/CORP"))), QStringList{"PC2"});
}

TEST_F(MachineTree, RenameAndDescribe) {
    Build({{"Net", "CORP", "OLD"}, {"Net", "HOME", "old"}, {"Net", "HOME", "KEEP"}});
    // The input box starts from the node's caption. The typed "new" is then stored in capitals.
    Dialogs.QueueDialog([](QDialog* d) {
        auto* input = qobject_cast<QInputDialog*>(d);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(input->labelText(), QStringLiteral("Enter a new name"));
        EXPECT_EQ(input->textValue(), QStringLiteral("OLD"));
        input->setTextValue(QStringLiteral("new"));
        return int(QDialog::Accepted);
    });
    // The rename also reaches the row "old" under HOME, which differs only in letter case, so two
    // rows end up as NEW.
    Frame.RenameNode(Node(QStringLiteral("Net/CORP/OLD")));
    EXPECT_EQ(MachineNames(), (QStringList{"NEW", "NEW", "KEEP"}));
    EXPECT_TRUE(Node(QStringLiteral("Net/CORP/NEW")));

    Select({"Net/HOME/KEEP"});
    Dialogs.QueueDialog([](QDialog* d) {
        qobject_cast<QInputDialog*>(d)->setTextValue(QStringLiteral("Spare"));
        return int(QDialog::Accepted);
    });
    // EditDescription works on the selected machine and writes the text both to the node's column
    // 1 and to row 2 of the table.
    Frame.EditDescription();
    EXPECT_EQ(Node(QStringLiteral("Net/HOME/KEEP"))->text(1), QStringLiteral("Spare"));
    EXPECT_EQ(Frame.tbMachineData->RowValue(2, mfDescription).toString(), QStringLiteral("Spare"));
}

// A machine's name goes into the paths opened on it: a rename to what no Windows computer can be called is
// refused with the reason and changes nothing; a leading "\\" is the UNC prefix, not part of the name.
TEST_F(MachineTree, ARenameToWhatCannotBeAMachineNameIsRefused) {
    Build({{"Net", "CORP", "PC1"}});
    // Each case types one name. An empty Expected means the rename must be refused with a message.
    const struct {
        const char* Typed;
        const char* Expected; // empty: refused
    } cases[] = {{"..\\..\\evil", ""}, {"x/y", ""}, {"bad name!", ""}, {"\\\\pc7", "PC7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // The node is found by the current stored name, read again on each pass, because a stored
        // case renames it.
        const QString before = MachineNames().value(0);
        Dialogs.QueueDialog([&c](QDialog* d) {
            qobject_cast<QInputDialog*>(d)->setTextValue(QString::fromLatin1(c.Typed));
            return int(QDialog::Accepted);
        });
        QString shown; // the texts of the message box
        // Only a refused rename is expected to show a second dialog. Its label texts are gathered,
        // separated by '|', for the check below.
        if (!*c.Expected)
            Dialogs.QueueDialog([&shown](QDialog* box) {
                for (const QLabel* label : box->findChildren<QLabel*>())
                    shown += label->text() + u'|';
                return int(mrOk);
            });
        Frame.RenameNode(Node(QStringLiteral("Net/CORP/") + before));
        if (*c.Expected) {
            EXPECT_EQ(MachineNames(), QStringList{QString::fromLatin1(c.Expected)});
        } else {
            EXPECT_EQ(MachineNames(), QStringList{before});
            EXPECT_TRUE(shown.contains(QStringLiteral("cannot be a machine name"))) << shown.toStdString();
        }
    }
}

// A renamed machine is stored in capitals, and the capitals of some letters are longer or take more bytes of
// UTF-8 than the letter ("ß" -> "SS", "ﬃ" -> "FFI", "ȿ" 2 bytes -> "Ȿ" 3, "ΐ" 2 -> "Ϊ́" 6, "ᾳ" 3 -> "ΑΙ" 4): the
// name is checked as it is stored, so a name whose capitals grow past the 63 bytes of a part, the 255 of the
// whole or the 60 characters the machine table holds is refused and changes nothing.
TEST_F(MachineTree, ARenameIsCheckedInTheCapitalsItIsStoredIn) {
    Build({{"Net", "CORP", "PC1"}});
    // U+023F takes 2 bytes in UTF-8 and its capital takes 3, so 21 of them make 42 bytes that grow
    // to 63.
    const QString part21 = QString(21, QChar(0x023F)); // 42 bytes, 63 in capitals
    const struct {
        QString Typed;
        bool Stored;
    } cases[] = {
        {QString(22, QChar(0x023F)), false},                        // 44 bytes, 66 in capitals
        {QString(31, QChar(0x0390)), false},                        // 62 bytes, 186 in capitals
        {QString(20, QChar(0x1FB3)) + QStringLiteral("pc"), false}, // 62 bytes, 82 in capitals
        {QStringList(5, part21).join(u'.'), false},                 // parts of 63 bytes, 319 in all in capitals
        {QString(31, QChar(0x00DF)), false},                        // 31 characters, 62 in capitals
        {QString(20, QChar(0xFB03)) + QStringLiteral("x"), false},  // 21 characters, 61 in capitals
        {part21, true},                                             // 63 bytes in capitals: the largest part
        {QString(30, QChar(0x00DF)), true},                         // 60 characters in capitals: the longest name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        const QString before = MachineNames().value(0);
        Dialogs.QueueDialog([&c](QDialog* d) {
            qobject_cast<QInputDialog*>(d)->setTextValue(c.Typed);
            return int(QDialog::Accepted);
        });
        QString shown; // the texts of the message box
        if (!c.Stored)
            Dialogs.QueueDialog([&shown](QDialog* box) {
                for (const QLabel* label : box->findChildren<QLabel*>())
                    shown += label->text() + u'|';
                return int(mrOk);
            });
        Frame.RenameNode(Node(QStringLiteral("Net/CORP/") + before));
        if (c.Stored) {
            const QString stored = MachineNames().value(0);
            // A stored name equals the locale's capitals of what was typed, and CheckMachineName
            // must accept it as stored.
            EXPECT_EQ(stored, QLocale().toUpper(c.Typed));
            QString name;
            QString reason;
            EXPECT_TRUE(CheckMachineName(stored, name, reason)) << reason.toStdString();
        } else {
            EXPECT_EQ(MachineNames(), QStringList{before});
            EXPECT_TRUE(shown.contains(QStringLiteral("cannot be a machine name"))) << shown.toStdString();
        }
    }
}

TEST_F(MachineTree, RenameUnderAFilterRenamesEveryRowThatLeavesIt) {
    Build({{"Net", "CORP", "PC1"},
           {"Net", "CORP", "PC2"},
           {"Net", "HOME", "PC3"},
           {"Net", "CORP", "PC4"},
           {"Net", "CORP", "PC5"}});
    // Only the four CORP rows pass the filter, so the tree shows one domain node that holds them.
    Frame.tbMachineData->SetFilter(QStringLiteral("DomainName = 'CORP'"));
    Frame.tbMachineData->SetFiltered(true);
    Frame.RebuildTree();
    Dialogs.QueueDialog([](QDialog* d) {
        qobject_cast<QInputDialog*>(d)->setTextValue(QStringLiteral("SITE"));
        return int(QDialog::Accepted);
    });
    Frame.RenameNode(Node(QStringLiteral("Net/CORP")));
    // The rename gives every row under the domain the new name, so none of them passes the filter
    // any more.
    EXPECT_EQ(Frame.tbMachineData->RecordCount(), 0); // every renamed row has left the filter
    Frame.tbMachineData->SetFiltered(false);
    QStringList domains;
    for (int row = 0; row < Frame.tbMachineData->RecordCount(); ++row)
        domains.append(Frame.tbMachineData->RowValue(row, mfDomainName).toString());
    // With the filter off, all four former CORP rows, PC4 and PC5 included, read SITE, and HOME is
    // untouched.
    EXPECT_EQ(domains, (QStringList{"SITE", "SITE", "HOME", "SITE", "SITE"}));
}

TEST_F(MachineTree, AddedMachinesAreUnconfirmedAndIgnoringDeadOnesConfirmsThem) {
    // The blank name is skipped, and "pc10" keeps its letter case, unlike a rename.
    Frame.AddMachineNames(QStringLiteral("Net"), QStringLiteral("CORP"), {"PC9", "  ", "pc10"});
    EXPECT_EQ(MachineNames(), (QStringList{"PC9", "pc10"}));
    // The flag value of an added row differs from the one left after IgnoreDeadMachines, checked
    // below as 0x1.
    EXPECT_EQ(Frame.tbMachineData->RowValue(0, mfDataContentFlag).toInt(), 0x80001);
    QTreeWidgetItem* node = Node(QStringLiteral("Net/CORP/PC9"));
    ASSERT_TRUE(node);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(node), nkDisconnectedMachine);
    Select({"Net/CORP/PC9"});
    Frame.IgnoreDeadMachines();
    // The same node object changes kind, so confirming a machine updates the node in place.
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(node), nkMachine);
    EXPECT_EQ(Frame.tbMachineData->RowValue(0, mfDataContentFlag).toInt(), 0x1);
}

TEST_F(MachineTree, FilesLoadMergeAndSave) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Machines.nml"));
    Build({{"Net", "CORP", "PC1", dcBasic | dcInstalledApps, "", "Office\r\n"}, {"Net", "HOME", "PC2"}});
    // Only the first save of a new file asks for a name. The second save of the same file adds no
    // entry to Asked.
    Dialogs.QueueFileName(file); // a new file is named in the save dialog
    Frame.SaveMachineFile(file);
    EXPECT_TRUE(Frame.FileName().isEmpty()); // a save never changes it
    Frame.SaveMachineFile(file);             // an existing one is overwritten without a question
    EXPECT_EQ(Dialogs.Asked.size(), 1u);

    TEnumTreeListDataFrame other;
    // Loading without merge takes the file name, the rows and the applications text, line breaks
    // included. The node for ID 1 exists right after the load.
    other.LoadMachineFile(false, file);
    EXPECT_EQ(other.FileName(), file);
    EXPECT_EQ(other.tbMachineData->RecordCount(), 2);
    EXPECT_EQ(other.tbMachineData->RowValue(0, mfInstalledApps).toString(), QStringLiteral("Office\r\n"));
    ASSERT_TRUE(other.MachineNodeOfId(1));

    // Merging twice doubles the rows; merged rows get IDs of their own.
    other.LoadMachineFile(true, file);
    // Each merge appends the file's two rows again, making 2+2+2 = 6 rows, each with a distinct
    // ID.
    other.LoadMachineFile(true, file);
    EXPECT_EQ(other.tbMachineData->RecordCount(), 6);
    QSet<int> ids;
    for (int row = 0; row < 6; ++row)
        ids.insert(other.tbMachineData->RowValue(row, mfID).toInt());
    EXPECT_EQ(ids.size(), 6);
    // The first provider's first domain is Net/CORP. Merged copies are not joined, so it holds
    // three PC1 nodes.
    EXPECT_EQ(other.tlMachineList->invisibleRootItem()->child(0)->child(0)->childCount(), 3);
}

TEST_F(MachineTree, DamagedFileLeavesTableTreeAndFileNameAsTheyWere) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Machines.nml"));
    Build({{"Net", "CORP", "PC1"}, {"Net", "CORP", "PC2"}, {"Net", "CORP", "PC3"}});
    Dialogs.QueueFileName(file);
    Frame.SaveMachineFile(file);
    Frame.SetFileName(file);
    const QByteArray bytes = testsupport::ReadFile(file);
    // The file must be longer than 100 bytes, so that cutting off the last 40 bytes leaves a file
    // that is cut short rather than empty.
    ASSERT_GT(bytes.size(), 100);
    const QString damaged = dir.filePath(QStringLiteral("Damaged.nml"));
    testsupport::WriteFile(damaged, bytes.left(bytes.size() - 40));
    // The table is replaced by one known row before the damaged loads, so any change they make
    // would show.
    Frame.ClearMachines();
    Frame.AddMachineNames(QStringLiteral("Net"), QStringLiteral("LAB"), {"KEPT"});
    for (bool merge : {false, true}) {
        // Both a plain load and a merge must throw, and each leaves the table, the tree and the
        // file name as they were.
        EXPECT_ANY_THROW(Frame.LoadMachineFile(merge, damaged));
        EXPECT_EQ(MachineNames(), QStringList{"KEPT"});
        EXPECT_TRUE(Node(QStringLiteral("Net/LAB/KEPT")));
        EXPECT_EQ(Frame.FileName(), file);
    }
    // The list in the file was not replaced by the partial one.
    EXPECT_EQ(testsupport::ReadFile(file), bytes);
}

TEST_F(MachineTree, FileDialogsWhenTheFileIsMissing) {
    QTemporaryDir dir;
    Build({{"Net", "CORP", "PC1"}});
    // The file name points at a file that does not exist, so SaveFile has to ask for a name. With
    // no name queued, the save dialog is cancelled.
    Frame.SetFileName(dir.filePath(QStringLiteral("Gone.nml")));
    Frame.SaveFile(); // cancelled
    EXPECT_EQ(Dialogs.Asked.back().Kind, QStringLiteral("save"));
    EXPECT_FALSE(QFile::exists(Frame.FileName()));
    Dialogs.QueueFileName(dir.filePath(QStringLiteral("Chosen")));
    // The chosen name has no extension, and the file is written with ".nml" added.
    Frame.SaveFile();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Chosen.nml"))));
    // An empty file name makes the load ask through an open dialog. Nothing is queued, so the load
    // is cancelled and the table keeps PC1.
    Frame.LoadMachineFile(false, QString()); // cancelled: nothing changes
    EXPECT_EQ(Dialogs.Asked.back().Kind, QStringLiteral("open"));
    EXPECT_EQ(MachineNames(), QStringList{"PC1"});
}

TEST_F(MachineTree, DropOnQueueSkipsQueuedAndUnconfirmedMachines) {
    Build({{"Net", "CORP", "PC1"},
           {"Net", "CORP", "PC2"},
           {"Net", "CORP", "PC3"},
           {"Net", "CORP", "RED", dcBasic | dcDisconnected},
           {"Net", "HOME", "PC4"}});
    // The queue has an auto-increment ID, so a column index below is offset by one: 3 is the
    // machine name and 1 is the provider.
    TkbmMemTable queue;
    queue.AddField(QStringLiteral("ID"), ftAutoInc);
    queue.AddField(QStringLiteral("ProviderName"), ftString, 60);
    queue.AddField(QStringLiteral("DomainName"), ftString, 60);
    queue.AddField(QStringLiteral("MachineName"), ftString, 60);
    queue.Open();
    queue.Append();
    // The queued PC2 has no provider. It is still matched by its domain and machine name, so it is
    // not queued again.
    queue.FieldByName(QStringLiteral("DomainName"))->SetAsString(QStringLiteral("CORP"));
    queue.FieldByName(QStringLiteral("MachineName"))->SetAsString(QStringLiteral("PC2"));
    queue.Post();

    Select({"Net/CORP/PC3", "Net/CORP/PC2", "Net/CORP/PC1", "Net/CORP/RED"});
    // Of the four selected machines only PC3 and PC1 are added. PC2 is already queued and RED is
    // unconfirmed. They are appended in selection order, PC3 before PC1.
    EXPECT_EQ(Frame.DropOnTable(queue, false), 2);
    Frame.tlMachineList->clearSelection();
    Select({"Net/CORP"});
    // Selecting the whole domain adds nothing, because every confirmed CORP machine is now queued.
    EXPECT_EQ(Frame.DropOnTable(queue, false), 0);
    QStringList queued;
    for (int row = 0; row < queue.RecordCount(); ++row)
        queued.append(queue.RowValue(row, 3).toString());
    EXPECT_EQ(queued, (QStringList{"PC2", "PC3", "PC1"}));
    EXPECT_EQ(queue.RowValue(1, 1).toString(), QStringLiteral("Net"));
}

TEST_F(MachineTree, DragDataAndDropTargets) {
    Build({{"Net", "CORP", "PC1", dcBasic | dcDescription, "Desk"}, {"Net", "CORP", "RED", dcBasic | dcDisconnected}});
    QTreeWidget plain;
    // With no selection, the drag is refused and no drag data is made.
    EXPECT_FALSE(Frame.DragOverControl(&plain, Frame.tlMachineList)); // nothing selected
    EXPECT_EQ(Frame.MachineDragData(), nullptr);
    Select({"Net/CORP/PC1", "Net/CORP/RED"});
    EXPECT_TRUE(Frame.DragOverControl(&plain, Frame.tlMachineList));
    // The frame's own tree is never accepted as a drop target.
    EXPECT_FALSE(Frame.DragOverControl(Frame.tlMachineList, Frame.tlMachineList));

    std::unique_ptr<QMimeData> data(Frame.MachineDragData());
    ASSERT_TRUE(data);
    EXPECT_EQ(TEnumTreeListDataFrame::DragSource(data.get()), &Frame);
    // One line per selected machine, each as DOMAIN\MACHINE with a single backslash, joined by
    // '\n'. The unconfirmed RED is included.
    EXPECT_EQ(MachineDragText(data.get()), QStringLiteral("CORP\\PC1\nCORP\\RED"));

    // With false, the plain tree gets only PC1 under one top-level node, and RED is left out.
    Frame.DropOnControl(&plain, Frame.tlMachineList, false);
    ASSERT_EQ(plain.topLevelItemCount(), 1);
    EXPECT_EQ(Children(plain.topLevelItem(0)), QStringList{"PC1"});

    TEnumTreeListDataFrame target;
    // With true, another frame takes both rows, keeping PC1's description and RED's unconfirmed
    // state. The second drop adds no rows.
    Frame.DropOnControl(target.tlMachineList, Frame.tlMachineList, true);
    Frame.DropOnControl(target.tlMachineList, Frame.tlMachineList, true); // already there: nothing doubles
    EXPECT_EQ(target.tbMachineData->RecordCount(), 2);
    EXPECT_EQ(target.tbMachineData->RowValue(0, mfDescription).toString(), QStringLiteral("Desk"));
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(target.MachineNodeOfId(1)), nkDisconnectedMachine);

    QObject notAControl;
    // A target that is neither a tree nor a grid makes the drop throw EErrorMessageException.
    EXPECT_THROW(Frame.DropOnControl(&notAControl, Frame.tlMachineList, false), EErrorMessageException);
}

TEST_F(MachineTree, ADragIsAcceptedExactlyWhereTheDropCanTakeIt) {
    Build({{"Net", "CORP", "PC1"}, {"Net", "CORP", "PC2"}});
    Select({"Net/CORP"});
    // This queue grid has the three name fields the drop needs. The other grid's only field is
    // Status.
    TkbmMemTable queue(QStringLiteral("Queue"));
    for (const char* name : {"ProviderName", "DomainName", "MachineName"})
        queue.AddField(QString::fromLatin1(name), ftString, 60);
    queue.Open();
    TDataGrid queueGrid;
    queueGrid.SetDataSet(&queue);
    TkbmMemTable other(QStringLiteral("Other"));
    other.AddField(QStringLiteral("Status"), ftString, 20);
    other.Open();
    TDataGrid otherGrid;
    otherGrid.SetDataSet(&other);
    QTreeWidget tree;
    QListWidget list;
    QTableView table;
    QTreeView plainView;

    struct Case {
        const char* Name;
        QObject* Target;
        bool Takes;
    } const cases[] = {
        {"tree", &tree, true},
        {"queue grid's rows", queueGrid.View(), true},
        {"queue grid", &queueGrid, true},
        {"grid of other rows", otherGrid.View(), false},
        {"list widget", &list, false},
        {"table view", &table, false},
        {"plain item view", &plainView, false},
    };
    for (const Case& c : cases) {
        // DragOverControl must accept exactly the targets on which DropOnControl succeeds. Those
        // that are refused throw.
        EXPECT_EQ(Frame.DragOverControl(c.Target, Frame.tlMachineList), c.Takes) << c.Name;
        if (c.Takes)
            EXPECT_NO_THROW(Frame.DropOnControl(c.Target, Frame.tlMachineList, false)) << c.Name;
        else
            EXPECT_THROW(Frame.DropOnControl(c.Target, Frame.tlMachineList, false), EErrorMessageException) << c.Name;
    }
    // The queue grid takes the drop both through its view and through the grid itself, yet the two
    // domain machines are added only once.
    EXPECT_EQ(queue.RecordCount(), 2); // dropped twice, queued once
    EXPECT_EQ(other.RecordCount(), 0);
}

// B has IP and scan-date children and an applications heading, while A has no children.
TEST_F(MachineTree, SortingKeepsDetailRowsFirstInBothDirections) {
    Build({{"Net", "CORP", "B", dcBasic | dcIPAddress | dcInstalledApps, "", "App\r\n"}, {"Net", "CORP", "A"}});
    // A descending sort reverses the machines and the two detail rows, but the Installed Apps
    // heading stays last.
    Frame.tlMachineList->SortByCaption(Qt::DescendingOrder);
    EXPECT_EQ(Children(Node(QStringLiteral("Net/CORP"))), (QStringList{"B", "A"}));
    EXPECT_EQ(Children(Node(QStringLiteral("Net/CORP/B"))), (QStringList{"Scan Date", "IP Address", "Installed Apps"}));
    Frame.tlMachineList->SortByCaption(Qt::AscendingOrder);
    // Sorted ascending, the detail rows go back to IP Address before Scan Date, and the heading
    // again stays last.
    EXPECT_EQ(Children(Node(QStringLiteral("Net/CORP/B"))), (QStringList{"IP Address", "Scan Date", "Installed Apps"}));
}
