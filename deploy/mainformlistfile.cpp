// The machine list beside the program: its load at start, with the recovery of a list that a save cut short left
// in its place, and its save at exit.
#include "deploy/mainform.h"

#include "core/log.h"
#include "deploy/machinesetting.h"
#include "inventory/machineframe.h"
#include "inventory/machinetable.h"
#include "platform/base/replacingfile.h"
#include "platform/widgets/dialogseam.h"
#include "ui/qvybaseform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The box of an exit save that failed: the file, the system's reason and what became of the list.
QString MachineListNotSavedText(const QString& file, const QString& reason) {
    const QString shown = QDir::toNativeSeparators(file);
    return QStringLiteral("The machine list could not be saved to \"%1\":\n\n%2\n\nThe machines of this session are "
                          "not kept; the file keeps the list it held before.")
        .arg(shown, reason);
}

/// A free name beside the machine list for a complete list that is kept: "Machines (older save 1).nml".
QString KeptListName(const QString& listFile) {
    const QFileInfo info(listFile);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int n = 1;; ++n) {
        const QString name =
            info.dir().filePath(QStringLiteral("%1 (older save %2)%3").arg(info.completeBaseName()).arg(n).arg(suffix));
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

QString Quoted(const QString& path) {
    return QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(path));
}
} // namespace

void TMainForm::LoadMachineListAtStart() {
    EnumTreeListFrame1->SetFileName(FMachineListFile);
    if (!QFileInfo::exists(FMachineListFile))
        RecoverMachineList();
    if (QFileInfo::exists(FMachineListFile))
        FMachineListLoadFailed = !RunStartupStep([this] { EnumTreeListFrame1->LoadFile(); });
}

void TMainForm::SaveMachineListAtClose() {
    // The machine list is saved beside the program, unless the settings name a list of their own or the list
    // of the start could not be read (the file then keeps what it holds).
    try {
        const bool ownList = MachineSetting && !MachineSetting->Values().EnumFileToLoad.isEmpty();
        if (!ownList && !FMachineListLoadFailed && EnumTreeListFrame1->tbMachineData->RecordCount() > 0)
            SaveMachineListAtExit();
    } catch (...) {
        // The window closes whatever the save met, but not without a word: the machines of this session are lost.
        const QString reason = ExceptionText();
        LogErrorEntry(reason, QStringLiteral("SaveMachineListAtExit"), QStringLiteral("TMainForm.FormClose"));
        ShowError(this, ApplicationTitle(), MachineListNotSavedText(MachineListAtExitFile(), reason));
    }
}

QString TMainForm::MachineListAtExitFile() const {
    return QDir(FProgramFolder).filePath(QStringLiteral("Machines.nml"));
}

void TMainForm::SaveMachineListAtExit() {
    // The list is written beside the file and renamed over it in one step when complete, so that a failed or
    // cut-short save leaves the list of the last start as it was.
    const QString target = MachineListAtExitFile();
    EnumTreeListFrame1->tbMachineData->SaveToFile(target);
    // Older versions wrote the list first under this name.
    QFile::remove(target + QStringLiteral(".saving"));
}

void TMainForm::RecoverMachineList() {
    QStringList leftovers = TReplacingFile::Leftovers(FMachineListFile);
    const QString older = FMachineListFile + QStringLiteral(".saving");
    if (QFileInfo::exists(older))
        leftovers.append(older);
    // Newest first. A list is whole when it reads to its end marker and the file ends there. The newest whole list
    // takes the missing list's place; other whole lists are kept under names of their own, never lost. A list that
    // does not read whole is only part of one (or damaged) and is deleted.
    QString recovered;
    QStringList kept;
    int deleted = 0;
    for (const QString& leftover : std::as_const(leftovers)) {
        bool whole = false;
        try {
            TkbmMemTable probe(QStringLiteral("MachineFile"));
            SetupMachineTable(probe);
            probe.LoadFromFileViaFormat(leftover, &EnumTreeListFrame1->kbmBinaryStreamFormat);
            whole = true;
        } catch (...) {
            LogErrorEntry(ExceptionText(), QDir::toNativeSeparators(leftover),
                          QStringLiteral("TMainForm.RecoverMachineList"));
        }
        if (!whole) {
            if (QFile::remove(leftover))
                ++deleted;
        } else if (recovered.isEmpty() && QFile::rename(leftover, FMachineListFile)) {
            recovered = leftover;
        } else {
            const QString name = KeptListName(FMachineListFile);
            kept.append(QFile::rename(leftover, name) ? name : leftover);
        }
    }
    if (recovered.isEmpty() && kept.isEmpty())
        return; // nothing whole was left: a first start
    QString text = QStringLiteral("The machine list %1 was missing.").arg(Quoted(FMachineListFile));
    if (!recovered.isEmpty())
        text += QStringLiteral(" The list of a save that did not finish (%1) has been put in its place.")
                    .arg(Quoted(recovered));
    if (!kept.isEmpty()) {
        QStringList names;
        for (const QString& name : std::as_const(kept))
            names.append(Quoted(name));
        text += kept.size() == 1
                    ? QStringLiteral(" The complete list of another save that did not finish has been kept as %1.")
                          .arg(names.first())
                    : QStringLiteral(" The complete lists of %1 other saves that did not finish have been kept as %2.")
                          .arg(kept.size())
                          .arg(names.join(QStringLiteral(", ")));
    }
    if (deleted == 1)
        text += QStringLiteral(" The list of another save that did not finish was cut short or damaged and has been "
                               "deleted.");
    else if (deleted > 1)
        text += QStringLiteral(" The lists of %1 other saves that did not finish were cut short or damaged and have "
                               "been deleted.")
                    .arg(deleted);
    ShowInformation(this, ApplicationTitle(), text);
}
