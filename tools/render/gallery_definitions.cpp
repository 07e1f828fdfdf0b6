// Gallery entries of the shortcut definitions and the alternate credentials: the definition choice, the
// definitions window with its three editors, and the credentials window with its editor.
#include "tools/render/gallery.h"

#include "deploy/adddirectorycopy.h"
#include "deploy/addfilecopy.h"
#include "deploy/addinformation.h"
#include "deploy/addnormal.h"
#include "deploy/altcredentialsadd.h"
#include "deploy/altcredentialswindow.h"
#include "deploy/availableshortcuts.h"
#include "ui/qvydbgrid.h"

#include <QComboBox>
#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <functional>

namespace {

/// Runs `release` once the window's children are gone, so that its grids store their layouts while their
/// tables are still there: a window's own destroyed signal comes before its children are freed.
void ReleaseAfterChildren(QWidget* window, std::function<void()> release) {
    auto* keeper = new QObject(window);
    QObject::connect(keeper, &QObject::destroyed, std::move(release));
}

/// Definitions with a few rows of each kind, kept until the widget goes away; nothing is written beside the
/// program.
TShortcutDefinitions* SampleDefinitions(QObject* holder) {
    auto* defs = new TShortcutDefinitions;
    // The definitions window saves when it is hidden: into a temporary folder of its own.
    auto* folder = new QTemporaryDir;
    defs->SetFolder(folder->path());
    QObject::connect(holder, &QObject::destroyed, [defs, folder] {
        delete defs;
        delete folder;
    });
    TShortcutDefinitionRecord notepad = DemoNormalDefinition();
    defs->AddDefinition(notepad);
    TShortcutDefinitionRecord calc = notepad;
    calc.ShortCutName = QStringLiteral("Calculator");
    calc.TargetFileName = QStringLiteral("%windir%\\system32\\calc.exe");
    calc.LinkName = QStringLiteral("Calculator");
    calc.ShellSpecialFolder = QStringLiteral("rsfCommonPrograms");
    calc.Description = QStringLiteral("Windows Calculator");
    calc.ShowCmd = QStringLiteral("Maximized");
    defs->AddDefinition(calc);
    TShortcutDefinitionRecord intranet;
    intranet.Kind = skFileCopy;
    intranet.ShortCutName = QStringLiteral("Intranet");
    intranet.SourceLinkFileName = QStringLiteral("\\\\FILESRV\\Links\\Intranet.lnk");
    intranet.ShellSpecialFolder = QStringLiteral("rsfCommonDesktopDirectory");
    defs->AddDefinition(intranet);
    TShortcutDefinitionRecord tools;
    tools.Kind = skDirectoryCopy;
    tools.ShortCutName = QStringLiteral("Admin Tools");
    tools.SourceDirectory = QStringLiteral("\\\\FILESRV\\Links\\Tools");
    tools.ShellSpecialFolder = QStringLiteral("rsfStartMenu");
    defs->AddDefinition(tools);
    for (int k = 0; k < kShortCutKindCount; ++k)
        defs->Table(TShortCutKind(k)).First();
    return defs;
}

/// The choice dialog as run control shows it for a create run.
QWidget* Choice(TShortCutKind kind) {
    auto* holder = new QObject;
    TShortcutDefinitions* defs = SampleDefinitions(holder);
    auto* choice = new TDefinitionChoice(*defs);
    auto* dialog = new TMachineAvailableShortCuts(*choice, nullptr);
    ReleaseAfterChildren(dialog, [holder, choice] {
        delete choice;
        delete holder;
    });
    dialog->PrepareForRun(QStringLiteral("Available ShortCuts in Database"),
                          QStringLiteral("Select the shortcut you want to be created."), QStringLiteral("&Create"));
    if (kind != skNormal)
        dialog->findChild<QComboBox*>(QStringLiteral("cbActions"))->setCurrentIndex(int(kind));
    return dialog;
}

QWidget* Database(TShortCutKind kind) {
    auto* holder = new QObject;
    TShortcutDefinitions* defs = SampleDefinitions(holder);
    auto* window = new TFrmAddInformation(*defs, nullptr);
    ReleaseAfterChildren(window, [holder] { delete holder; });
    window->SelectPage(kind);
    return window;
}

template <typename TEditor> QWidget* Editor(bool filled) {
    auto* holder = new QObject;
    TShortcutDefinitions* defs = SampleDefinitions(holder);
    auto* editor = new TEditor(*defs, nullptr);
    ReleaseAfterChildren(editor, [holder] { delete holder; });
    editor->ClearFields();
    if (filled) {
        const TShortCutKind kind = editor->Kind();
        editor->SetValues(defs->EditorValues(kind, 0));
    }
    return editor;
}

} // namespace

KARVELO_GALLERY("definitions-choice-normal", [] { return Choice(skNormal); });
KARVELO_GALLERY("definitions-choice-directorycopy", [] { return Choice(skDirectoryCopy); });
KARVELO_GALLERY("definitions-database-normal", [] { return Database(skNormal); });
KARVELO_GALLERY("definitions-database-filecopy", [] { return Database(skFileCopy); });
KARVELO_GALLERY("definitions-editor-normal", [] { return Editor<TFrmAddNormal>(true); });
KARVELO_GALLERY("definitions-editor-normal-empty", [] { return Editor<TFrmAddNormal>(false); });
KARVELO_GALLERY("definitions-editor-filecopy", [] { return Editor<TFrmAddFileCopy>(true); });
KARVELO_GALLERY("definitions-editor-directorycopy", [] { return Editor<TFrmAddDirectoryCopy>(true); });

namespace {

/// The credentials window over a few sample rows, with no file beside the program.
QWidget* Credentials(bool editor, bool filtered = false) {
    auto* folder = new QTemporaryDir;
    auto* credentials = new TAltCredentials;
    credentials->SetFolder(folder->path());
    auto* window = new TMachineAlternateCredentials(*credentials, nullptr);
    ReleaseAfterChildren(window, [credentials, folder] {
        delete credentials;
        delete folder;
    });
    credentials->StoreFromEditor(emAdd, "CORP", "netadmin", "Adm1n!", "Head office domain");
    credentials->StoreFromEditor(emAdd, "BRANCH", "svc-deploy", "Br4nch-2007", "Branch office servers");
    credentials->StoreFromEditor(emAdd, "WORKGROUP", "Administrator", "local", "");
    credentials->Table().First();
    if (filtered) {
        const TGridFilterNode corp = TGridFilterNode::Condition("Domain", gfoEqual, QStringLiteral("CORP"));
        window->Grid()->SetColumnFilter(window->Grid()->ColumnByFieldName("Domain"), &corp);
    }
    if (!editor)
        return window;
    TMachineAlternateCredentialsAdd* add = window->Editor();
    add->setParent(nullptr, add->windowFlags());
    QObject::connect(add, &QObject::destroyed, window, &QObject::deleteLater);
    add->SetEditorMode(emEdit);
    add->PrepareEdit(credentials->CurrentValues());
    return add;
}

} // namespace

KARVELO_GALLERY("credentials-window", [] { return Credentials(false); });
KARVELO_GALLERY("credentials-editor", [] { return Credentials(true); });
KARVELO_GALLERY("credentials-window-filtered", [] { return Credentials(false, true); });
