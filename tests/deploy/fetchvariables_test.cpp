// The fetch-variables window and the about box: lines in the order reported, the context menu offering its
// commands only over lines, "&Export Data" through the export dialog; the about box's picture decoded with libjpeg (and
// unreadable data refused), its texts, and its web and e-mail entries opened through the URL seam.
#include "deploy/aboutform.h"
#include "deploy/fetchvariables.h"
#include "platform/widgets/advancedexportdialog.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/helprouter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The texts of the menu entries a user would see.
QStringList VisibleEntries(QMenu* menu) {
    // Emitting aboutToShow lets any slot connected to it update which entries are visible for the
    // current lines before they are read, as a real popup would before it appears.
    emit menu->aboutToShow();
    QStringList entries;
    // Hidden actions are skipped and each separator becomes "-", so the result compares with a
    // plain list such as {"-", "-", "Always on &top"}.
    for (QAction* action : menu->actions())
        if (action->isVisible())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

} // namespace

// PC2 is added before PC1 and Line(0) is still PC2, so lines keep the order they were reported in
// and are not sorted; Clear then leaves zero lines.
TEST(FetchVariables, LinesKeepTheOrderReportedAndANewRunStartsEmpty) {
    TMachineFetchVariables window;
    QTreeWidget* list = window.ListViewVariables();
    ASSERT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("Data"));
    // The Data column's design width of 563 is checked before any line is added, because added
    // lines may widen it.
    EXPECT_EQ(list->columnWidth(3), 563);

    window.AddVariable(QStringLiteral("CORP"), QStringLiteral("PC2"), QStringLiteral("%rootdir%"),
                       QStringLiteral("C:\\WINDOWS"));
    window.AddVariable(QStringLiteral("CORP"), QStringLiteral("PC1"), QStringLiteral("%desktop%"),
                       QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\jsmith\\Desktop"));
    ASSERT_EQ(window.LineCount(), 2);
    EXPECT_EQ(window.Line(0), (QStringList{"CORP", "PC2", "%rootdir%", "C:\\WINDOWS"}));
    EXPECT_EQ(window.Line(1)[1], QStringLiteral("PC1"));
    // Each added line carries an icon in its first column.
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());

    window.Clear();
    EXPECT_EQ(window.LineCount(), 0);
}

TEST(FetchVariables, ColumnsWidenToTheLinesTheyShowUnlessTheUserSizedThem) {
    TMachineFetchVariables window;
    QTreeWidget* list = window.ListViewVariables();
    // The window is shown so the columns are laid out; processEvents after AddVariable lets any
    // queued resize run before widths are measured.
    window.show();
    const QString computer = QStringLiteral("ACCOUNTING-WORKSTATION-0042");
    const QString data = QStringLiteral("\\\\ACCOUNTING-WORKSTATION-0042\\C$\\Documents and Settings\\All Users\\"
                                        "Start Menu\\Programs\\Accessories\\System Tools");
    window.AddVariable(QStringLiteral("CORP"), computer, QStringLiteral("%commonprograms%"), data);
    QCoreApplication::processEvents();
    // The metrics come from the list's own font, so they match the drawn text.
    const QFontMetrics fm = list->fontMetrics();
    EXPECT_GE(list->columnWidth(1), fm.horizontalAdvance(computer));
    EXPECT_GE(list->columnWidth(3), fm.horizontalAdvance(data));
    // Column 0 only holds "CORP", which is narrower than 125, so it keeps its design width.
    EXPECT_EQ(list->columnWidth(0), 125); // never narrower than designed

    // The user narrows "Computer" by its edge; later lines leave it so.
    QHeaderView* header = list->header();
    // The last pixel of section 1 in viewport coordinates (its start plus its size minus one),
    // where the header's resize handle is grabbed.
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int y = header->height() / 2;
    // Press, move 60 pixels left, release: a drag that shrinks the Computer section as a user
    // would with the mouse.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge - 60, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 60, y));
    const int narrowed = list->columnWidth(1);
    // Makes sure the drag really narrowed the column below the name's width, otherwise the final
    // check would prove nothing.
    ASSERT_LT(narrowed, fm.horizontalAdvance(computer));
    // This name is longer still ("-B" appended), so any automatic widening would change the width,
    // which must stay at narrowed.
    window.AddVariable(QStringLiteral("CORP"), computer + QStringLiteral("-B"), QStringLiteral("%temp%"),
                       QStringLiteral("x"));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->columnWidth(1), narrowed);
}

TEST(FetchVariables, TheMenuOffersExportAndClearOnlyOverLines) {
    // dialogs records each dialog opened through the seam in Asked and answers it with the next
    // queued handler.
    TScriptedDialogs dialogs;
    TMachineFetchVariables window;
    QMenu* menu = window.PopupMenuFetchVariables();
    // With no lines only the two separators and the always-on-top entry are visible; Export and
    // Clear are hidden.
    EXPECT_EQ(VisibleEntries(menu), (QStringList{"-", "-", "Always on &top"}));

    window.AddVariable(QStringLiteral("WORKGROUP"), QStringLiteral("LAB1"), QStringLiteral("%temp%"),
                       QStringLiteral("x"));
    window.AddVariable(QStringLiteral("WORKGROUP"), QStringLiteral("LAB1"), QStringLiteral("%rootdir%"),
                       QStringLiteral("C:\\WINDOWS"));
    EXPECT_EQ(VisibleEntries(menu), (QStringList{"&Export Data", "-", "&Clear", "-", "Always on &top"}));

    // "&Export Data" opens the export dialog over the lines.
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("variables.csv"));
    // The handler plays the user in the export dialog: it picks CSV and a file in the temporary
    // folder, then accepts; any other dialog fails the test and is rejected so nothing is written.
    dialogs.QueueDialog([&](QDialog* dialog) {
        auto* exporter = qobject_cast<TAdvancedExportDialog*>(dialog);
        EXPECT_TRUE(exporter);
        if (!exporter)
            return int(QDialog::Rejected);
        exporter->SetFormat(efCsv);
        exporter->SetFileName(file);
        exporter->accept();
        return exporter->result();
    });
    // The first action is "&Export Data", as the visible list above shows.
    menu->actions().first()->trigger();
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Splitting on both \r\n and \n and dropping empty pieces keeps the count independent of the
    // writer's line endings and a trailing newline.
    const QStringList lines =
        QString::fromUtf8(written.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // A heading line plus the two variables.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Variable")) && lines[0].contains(u';'));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("%rootdir%")) && lines[2].contains(QStringLiteral("C:\\WINDOWS")));

    menu->findChild<QAction*>(QStringLiteral("mmnClearFetchVariables"))->trigger();
    EXPECT_EQ(window.LineCount(), 0);
    // Clearing hides Export and Clear again, back to the empty-window menu.
    EXPECT_EQ(VisibleEntries(menu), (QStringList{"-", "-", "Always on &top"}));
}

TEST(FetchVariables, TheUserSwitchesAlwaysOnTopFromTheHeadingOrTheMenu) {
    TMachineFetchVariables window;
    QAction* item = window.AlwaysOnTopItem();
    QToolButton* button = window.AlwaysOnTopButton();
    EXPECT_EQ(item->text(), QStringLiteral("Always on &top"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Always on top"));
    EXPECT_TRUE(window.PopupMenuFetchVariables()->actions().contains(item));
    // On at first.
    EXPECT_TRUE(window.AlwaysOnTop());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(item->isChecked());

    window.show();
    // The position is read after move, so at is what the window system actually placed.
    window.move(120, 90);
    const QPoint at = window.pos();
    item->trigger();
    // The menu item and the tool button stay in step: triggering the item also unchecks the
    // button, and clicking the button checks the item.
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(button->isChecked());
    // The change of the flag does not close the window or move it.
    EXPECT_TRUE(window.isVisible());
    // In Qt, setting window flags on a shown widget hides it; these checks require the window
    // still visible at the same position after the switch.
    EXPECT_EQ(window.pos(), at);

    button->click();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(window.isVisible());

    // Switched off, it stays off when shown again.
    button->click();
    // Hiding and showing again must not bring back the initial on-top state.
    window.hide();
    window.show();
    EXPECT_FALSE(window.AlwaysOnTop());
}

TEST(AboutBox, ShowsTheProductThePictureAndOpensItsContacts) {
    std::vector<QUrl> opened;
    // The opener collects every URL the about box asks to open instead of launching anything; the
    // previous opener is kept and restored after the links are checked.
    const TUrlOpener previous = SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    TMachineAboutFrm about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("lblProduct"))->text(),
              QStringLiteral("Sorvanto 2.x - (NT4, W2K, XP, VISTA)"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Version: 2.0.10.25"));
    ASSERT_FALSE(about.Picture().isNull());
    EXPECT_EQ(about.Picture().size(), QSize(360, 120));
    const QColor corner = about.Picture().pixelColor(2, 2); // the dark blue of the picture's corner
    // Blue at least 40 above red is a loose test that the colours were decoded in the right
    // channel order, without comparing exact pixel values.
    EXPECT_GT(corner.blue(), corner.red() + 40);

    const QList<QLabel*> labels = about.findChildren<QLabel*>();
    int links = 0;
    for (QLabel* label : labels)
        if (label->text().startsWith(QLatin1String("<a href"))) {
            // Each link label is activated with an empty link, so the box must open its own URL
            // whatever argument the signal carries.
            emit label->linkActivated(QString());
            ++links;
        }
    EXPECT_GE(links, 3);
    // Every activated link opens exactly one URL.
    ASSERT_EQ(int(opened.size()), links);
    bool mail = false;
    for (const QUrl& url : opened)
        if (url.scheme() == QLatin1String("mailto")) {
            mail = true;
            // The subject is compared fully decoded, so percent-encoding in the mailto URL does
            // not matter.
            EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("subject=Sorvanto 2.x - Version 2.0.10.25"));
        } else {
            EXPECT_EQ(url.scheme(), QStringLiteral("http"));
        }
    EXPECT_TRUE(mail);
    SetUrlOpener(previous);

    about.show();
    // Button1 closes the about box.
    about.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(AboutBox, DataThatIsNotAJpegDecodesToNothing) {
    // Empty data, text that is not a JPEG and a bare header each give a null image rather than a
    // partial one.
    EXPECT_TRUE(DecodeJpeg(QByteArray()).isNull());
    EXPECT_TRUE(DecodeJpeg("GIF89a not a jpeg at all").isNull());
    EXPECT_TRUE(DecodeJpeg(QByteArray("\xFF\xD8\xFF\xE0", 4)).isNull()); // a header and then nothing
}
