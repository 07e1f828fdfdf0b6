// Gallery entries of the UI components: message boxes, the dialog template, status bars with their
// panes, panels, tool bars, the mask validator and the custom filter dialog.
#include "tools/render/gallery.h"

#include "ui/actionimages.h"
#include "ui/customdialogform.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/panelqvy.h"
#include "ui/pdoxmaskvalidator.h"
#include "ui/qvybaseform.h"
#include "ui/qvymsgdialog.h"
#include "ui/toolbuttonqvy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

QWidget* Box(const QString& msg, quint8 type, TQvyMsgDlgButtons buttons, int defaultIndex, const QString& title = {},
             int countdown = -1, bool save = false) {
    // A null parent, with the trailing argument fixed at 0; countdown -1 and save false are the
    // defaults callers may override.
    return CreateQvyMsgDialog(nullptr, msg, type, buttons, defaultIndex, title, countdown, save, 0);
}

TActionImagesDM& Images() {
    // Built on the first call and shared by every entry that draws icons.
    static TActionImagesDM images;
    return images;
}

// A window holding a column of labelled samples.
struct TSheet {
    // Starts 10 pixels high so the layout grows the window to fit the samples; only the width is
    // chosen.
    explicit TSheet(const QString& title, int width = 520) : Window(new QWidget) {
        Window->setWindowTitle(title);
        Window->resize(width, 10);
        Layout = new QVBoxLayout(Window);
        Layout->setSpacing(6);
    }
    // Returns the widget itself, so a caller can keep working on it, as the status sheet does.
    template <typename T> T* Add(const QString& caption, T* widget) {
        auto* label = new QLabel(caption);
        label->setStyleSheet(QStringLiteral("color: #555;"));
        Layout->addWidget(label);
        Layout->addWidget(widget);
        return widget;
    }
    // The window has no parent; the caller takes it.
    QWidget* Window;
    QVBoxLayout* Layout;
};

TQvyBaseDialogForm* DialogTemplate() {
    // The template shows with its heading and buttons; a derived dialog fills the middle.
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    auto* dialog = new TQvyBaseDialogForm;
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    dialog->TopIconText->SetImages(Images().IconImageList);
    // Index 0 of the icon list is the computer icon.
    dialog->TopIconText->SetImageIndex(0);
    // The fields go in the client area, between the template's heading and its buttons.
    auto* form = new QFormLayout(dialog->ClientArea);
    form->setContentsMargins(16, 16, 16, 8);
    form->addRow(QStringLiteral("&Machine name:"), new QLineEdit(QStringLiteral("\\\\PC-ACCOUNTS-07")));
    form->addRow(QStringLiteral("&Description:"), new QLineEdit(QStringLiteral("Accounts, second floor")));
    dialog->btOK->setEnabled(true);
    return dialog;
}

// busy adds the cancel button, pressed sinks it, and disabledText greys the text pane.
QStatusBar* StatusBar(bool busy, bool pressed, bool disabledText) {
    auto* bar = new QStatusBar;
    bar->setSizeGripEnabled(false);
    auto* cancel = new TThreadMenuCancelStatusPane;
    cancel->setFixedWidth(92);
    cancel->SetCaption(QStringLiteral("Queued: 12"));
    auto* text = new TCustomDrawStatusPane;
    text->SetCaption(busy ? QStringLiteral("Processing Machine: <RED>\\\\PC-ACCOUNTS-07</RED> fetching WMI "
                                           "information...")
                          : QStringLiteral("Machines: 42"));
    text->setEnabled(!disabledText);
    bar->addWidget(cancel);
    bar->addWidget(text, 1);
    // pressed takes effect only together with busy, because the frame is set inside this branch.
    if (busy) {
        cancel->SetShowButton(true);
        if (pressed)
            cancel->SetFrameStyle(fsButtonDown);
    }
    return bar;
}

QWidget* StatusSheet() {
    TSheet sheet(QStringLiteral("Status panes"), 560);
    sheet.Add(QStringLiteral("Idle: status text"), StatusBar(false, false, false));
    sheet.Add(QStringLiteral("Scan running: blinking Cancel button with its menu arrow, machine name in red"),
              StatusBar(true, false, false));
    sheet.Add(QStringLiteral("Cancel pressed"), StatusBar(true, true, false));
    // The bar's text pane is found again so its caption can be replaced after construction.
    sheet.Add(QStringLiteral("Disabled text pane: markers shown in grey"), StatusBar(false, false, true))
        ->findChild<TCustomDrawStatusPane*>()
        ->SetCaption(QStringLiteral("Processing: <RED>\\\\PC1</RED>"));
    auto* dialogBar = new QStatusBar;
    // This bar uses the plain cancel pane rather than the menu variant above, showing a record
    // count.
    auto* records = new TThreadCancelStatusPane;
    records->setFixedWidth(92);
    records->SetCaption(QStringLiteral("0 Records"));
    auto* processing = new TCustomDrawStatusPane;
    processing->SetCaption(QStringLiteral("Processing: <RED>\\\\SERVER-02</RED>"));
    dialogBar->addWidget(records);
    dialogBar->addWidget(processing, 1);
    sheet.Add(QStringLiteral("Processed-machines dialog: record count and progress"), dialogBar);
    return sheet.Window;
}

TQvyPanelText* TextPanel(const QString& caption, TTextStyle style, bool enabled = true) {
    auto* panel = new TQvyPanelText;
    panel->setFixedHeight(44);
    panel->SetCaption(caption);
    panel->SetColor(QColor(60, 85, 108));
    panel->SetAlignment(taRightJustify);
    panel->SetInnerEdge(esSunken);
    panel->SetOuterEdge(esNone);
    panel->SetCaptionStyle(style);
    // Only the raised caption gets a shadow, with depth 2; the other styles get 0.
    panel->SetShadowDepth(style == tsRaised ? 2 : 0);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(21);
    panel->setFont(font);
    QPalette palette = panel->palette();
    // The caption colour is set in the palette, which the panel draws its text with.
    palette.setColor(QPalette::WindowText, QColor(255, 251, 240));
    panel->setPalette(palette);
    panel->setEnabled(enabled);
    return panel;
}

QWidget* PanelSheet() {
    TSheet sheet(QStringLiteral("Panels"), 520);
    const struct {
        const char* caption;
        // For each sample the outer edge is listed first, then the inner edge.
        TEdgeStyle outer, inner;
    } edges[] = {{"Outer edge raised", esRaised, esNone},
                 {"Outer edge sunken, inner edge raised", esSunken, esRaised},
                 {"Inner edge groove", esNone, esGroove},
                 {"Inner edge edged", esNone, esEdged}};
    for (const auto& e : edges) {
        auto* panel = new TQvyPanel;
        panel->setFixedHeight(36);
        panel->SetOuterEdge(e.outer);
        panel->SetInnerEdge(e.inner);
        panel->SetColor(QColor(0xff, 0xff, 0xff));
        sheet.Add(QString::fromLatin1(e.caption), panel);
    }
    sheet.Add(QStringLiteral("Text panel, recessed caption"), TextPanel(QStringLiteral("Machine Filters"), tsRecessed));
    sheet.Add(QStringLiteral("Text panel, raised caption (shadow depth 2)"),
              TextPanel(QStringLiteral("Options"), tsRaised));
    sheet.Add(QStringLiteral("Text panel, plain caption"), TextPanel(QStringLiteral("Options"), tsNormal));
    sheet.Add(QStringLiteral("Text panel, disabled"), TextPanel(QStringLiteral("Machine Filters"), tsRecessed, false));
    auto* heading = new TQvyPanelIconText;
    heading->SetCaption(QStringLiteral("Add Active Machines"));
    heading->SetImages(Images().IconImageList);
    // Index 1 of the icon list is the workgroup icon.
    heading->SetImageIndex(1);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(21);
    heading->setFont(font);
    sheet.Add(QStringLiteral("Dialog heading with icon"), heading);
    return sheet.Window;
}

TQvyToolbar* MainToolbar(bool enabled) {
    auto* bar = new TQvyToolbar;
    // The indices below point into the small action list: 30 workgroup, 35 refresh, 18 down, 10
    // find, 11 filter, 37 tree view, 19 print.
    bar->SetImages(Images().SmallActionsImageList);
    bar->SetBorderSides(sdLeft | sdRight);
    bar->SetInnerSides(sdBottom);
    // One menu is shared by the three menu buttons and the print button, and the tool bar owns it.
    auto* menu = new QMenu(bar);
    menu->addAction(QStringLiteral("Scan &Domain..."));
    const struct {
        const char* caption;
        int image;
        int width;
    } menuButtons[] = {{"&Scan Network", 30, 118}, {"&Update", 35, 84}, {"&Fetch", 18, 76}};
    for (const auto& m : menuButtons) {
        auto* button = new TQvyToolMenuButton;
        button->SetCaption(QString::fromLatin1(m.caption));
        button->SetImageIndex(m.image);
        button->SetDropDownMenu(menu);
        button->setFixedWidth(m.width);
        button->setEnabled(enabled);
        bar->AddButton(button);
    }
    bar->AddButton(new TQvyToolSpacer);
    const int tools[] = {10, 11, 37};
    for (int image : tools) {
        auto* button = new TQvyToolButton;
        button->SetShowCaption(false);
        button->SetImageIndex(image);
        button->setFixedWidth(24);
        // Buttons 10 and 11 share group 1, so only one of them is down at a time; 37 gets group 0
        // and stands alone.
        button->SetGroupIndex(image == 37 ? 0 : 1);
        if (image == 10)
            button->SetDown(true);
        bar->AddButton(button);
    }
    auto* print = new TQvyToolMenuButton;
    print->SetImageIndex(19);
    print->SetShowCaption(false);
    print->setFixedWidth(38);
    print->SetDropDownMenu(menu);
    print->SetFlat(false);
    // Print is added last, with the second argument set, as its own case.
    bar->AddButton(print, true);
    return bar;
}

QWidget* ToolbarSheet() {
    TSheet sheet(QStringLiteral("Tool bars"), 560);
    sheet.Add(QStringLiteral("Machine pane: menu buttons, a spacer, a group (first down), print at the right "
                             "(not flat)"),
              MainToolbar(true));
    sheet.Add(QStringLiteral("Busy: scan buttons disabled"), MainToolbar(false));
    return sheet.Window;
}

QWidget* MaskSheet() {
    TSheet sheet(QStringLiteral("Add IP Range To Queue"), 360);
    const QString mask = QStringLiteral("#[#][#].#[#][#].#[#][#].#[#][#]");
    // Three samples share the same mask; the last one is empty, and the check of its first
    // character picks the caption for it.
    for (const char* text : {"192.168.1.10", "10.0.0", ""}) {
        auto* edit = new QLineEdit;
        auto* validator = new TQvyPdoxMaskValidator(edit);
        validator->SetPictureMask(mask);
        // Auto-fill is turned off and the validator is activated before the text is set, so every
        // sample is shown as typed.
        validator->SetAutoFill(false);
        validator->SetActive(true);
        validator->SetEditControl(edit);
        edit->setText(QString::fromLatin1(text));
        sheet.Add(*text ? QStringLiteral("Address \"%1\"").arg(QString::fromLatin1(text))
                        : QStringLiteral("Empty address (valid)"),
                  edit);
    }
    return sheet.Window;
}

QWidget* FilterDialog(bool filled) {
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    auto* dialog = new TCustomDialogForm;
    dialog->laColumnName->setText(QStringLiteral("Machine Name"));
    if (filled) {
        // The operator enum values are used directly as combo indices, so the combo's item order
        // must follow the enum.
        dialog->cbOperator1->setCurrentIndex(fopGreaterOrEqual);
        dialog->Edit1->setText(QStringLiteral("PC-A"));
        dialog->rbOr->setChecked(true);
        dialog->cbOperator2->setCurrentIndex(fopLess);
        dialog->Edit2->setText(QStringLiteral("PC-M"));
    }
    return dialog;
}

// Shared by the confirmation and save-response boxes.
const TQvyMsgDlgButtons kYesNo = MsgButton(mbYes) | MsgButton(mbNo);

KARVELO_GALLERY("msgdialog-confirmation",
                [] { return Box(QStringLiteral("Stop process?"), mtConfirmation, kYesNo, 2); });
// A short question under a short title: the box is as wide as the title bar needs.
KARVELO_GALLERY("msgdialog-confirmation-short-title", [] {
    return Box(QStringLiteral("Delete selected items?"), mtConfirmation, MsgButton(mbOK) | MsgButton(mbCancel), 1,
               QStringLiteral("Delete itmes"));
});
KARVELO_GALLERY("msgdialog-error",
                [] { return Box(QStringLiteral("Entry does not match mask"), mtError, MsgButton(mbOK), 1); });
KARVELO_GALLERY("msgdialog-information", [] {
    return Box(QStringLiteral("Machine queue is empty!\rDrag machines from the machine list into the queue first."),
               mtInformation, MsgButton(mbOK), 1);
});
KARVELO_GALLERY("msgdialog-warning-long", [] {
    return Box(QStringLiteral("The machine list was changed by a scan that is still running. Loading another "
                              "list now replaces every machine that is shown, together with the information "
                              "gathered for it. Load the list anyway?"),
               mtWarning, MsgButton(mbOK) | MsgButton(mbCancel), 2);
});
KARVELO_GALLERY("msgdialog-countdown", [] {
    return Box(QStringLiteral("Closing the connection to \\\\PC1."), mtInformation, MsgButton(mbOK), 1,
               QStringLiteral("Karvelo"), 10000);
});
// The save flag is set, with the countdown left at -1.
KARVELO_GALLERY("msgdialog-save-response", [] {
    return Box(QStringLiteral("Clear the machine queue?"), mtConfirmation, kYesNo, 2, QStringLiteral("Clear Queue"), -1,
               true);
});
KARVELO_GALLERY("msgdialog-many-buttons", [] {
    // A custom type with seven buttons, to show how the box lays them out.
    return Box(QStringLiteral("Replace the existing shortcut?"), mtCustom,
               MsgButton(mbYes) | MsgButton(mbNo) | MsgButton(mbAll) | MsgButton(mbNoToAll) | MsgButton(mbYesToAll) |
                   MsgButton(mbCancel) | MsgButton(mbHelp),
               1);
});
// Each of the entries below only wraps a builder defined above.
KARVELO_GALLERY("basedialog-template", [] { return DialogTemplate(); });
KARVELO_GALLERY("statuspanes", [] { return StatusSheet(); });
KARVELO_GALLERY("panels", [] { return PanelSheet(); });
KARVELO_GALLERY("toolbars", [] { return ToolbarSheet(); });
KARVELO_GALLERY("maskvalidator", [] { return MaskSheet(); });
KARVELO_GALLERY("customfilter-empty", [] { return FilterDialog(false); });
KARVELO_GALLERY("customfilter-filled", [] { return FilterDialog(true); });

} // namespace
