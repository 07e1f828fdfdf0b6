// The machine list beside the program: its load at start, with the recovery of a list that a save cut short left
// in its place, and its save at exit.
#include "deploy/mainform.h"

#include "core/log.h"
#include "deploy/machinesetting.h"
#include "inventory/machineframe.h"
#include "inventory/machinetable.h"
#include "platform/base/readingfile.h"
#include "platform/base/replacingfile.h"
#include "platform/widgets/dialogseam.h"
#include "ui/qvybaseform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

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

/// Takes every write permission from the file: a file nobody may write to is read-only, and no save clears it. Its
/// mode before, in mode.
bool MakeReadOnly(const QString& path, mode_t& mode, QString& reason) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || ::chmod(native.constData(), st.st_mode & 07555) != 0) {
        reason = SystemReason(errno);
        return false;
    }
    mode = st.st_mode & 07777;
    return true;
}
} // namespace

void TMainForm::LoadMachineListAtStart() {
    EnumTreeListFrame1->SetFileName(FMachineListFile);
    if (!QFileInfo::exists(FMachineListFile))
        RecoverMachineList();
    if (QFileInfo::exists(FMachineListFile))
        RunStartupStep([this] { EnumTreeListFrame1->LoadFile(); }, &FMachineListLoadError);
}

void TMainForm::SaveMachineListAtClose() {
    // The machine list is saved beside the program, unless the settings name a list of their own or the list
    // of the start could not be read (the file then keeps what it holds).
    QString reason;
    try {
        const bool ownList = MachineSetting && !MachineSetting->Values().EnumFileToLoad.isEmpty();
        if (ownList || EnumTreeListFrame1->tbMachineData->RecordCount() == 0)
            return;
        if (!FMachineListLoadError.isEmpty())
            reason =
                QStringLiteral("It could not be read at the start, and is not replaced. %1").arg(FMachineListLoadError);
        else
            SaveMachineListAtExit();
    } catch (...) {
        reason = ExceptionText();
    }
    if (reason.isEmpty())
        return;
    // The window closes whatever the save met, but not without a word: the machines of this session are lost.
    LogErrorEntry(reason, QStringLiteral("SaveMachineListAtExit"), QStringLiteral("TMainForm.FormClose"));
    ShowError(this, ApplicationTitle(), MachineListNotSavedText(MachineListAtExitFile(), reason));
}

QString TMainForm::MachineListAtExitFile() const {
    return QDir(FProgramFolder).filePath(QStringLiteral("Machines.nml"));
}

void TMainForm::SaveMachineListAtExit() {
    // The list is written beside the file and renamed over it in one step when complete, so that a failed or
    // cut-short save leaves the list of the last start as it was.
    const QString target = MachineListAtExitFile();
    EnumTreeListFrame1->tbMachineData->SaveToFile(target);
    // Older versions wrote the list first under this name; a read-only one is a list the recovery keeps there.
    const QString older = target + QStringLiteral(".saving");
    if (!IsReadOnlyFile(older))
        QFile::remove(older);
}

void TMainForm::RecoverMachineList() {
    QStringList paths = TReplacingFile::Leftovers(FMachineListFile);
    const QString olderSave = FMachineListFile + QStringLiteral(".saving");
    if (QFileInfo::exists(olderSave))
        paths.append(olderSave);
    // Newest first. A list is whole when it reads to its end marker and the file ends there. The newest whole list
    // takes the missing list's place; other whole lists are kept under names of their own, never lost. A list that
    // reads to its end and is not whole is only part of one (or damaged) and is deleted; one that cannot be read is
    // left as it is, since nobody knows what it holds.
    //
    // A list that is kept is first made read-only, which no save clears (as it clears the passing files of processes
    // gone); under its own name it is writable again. So a rename that fails, or a start cut short between the
    // renames, leaves every list where the next start finds it again or where no save removes it. The other whole
    // lists get their names before the newest takes the list's place: until that last rename the list is missing,
    // and the next start recovers again what is still under a passing name.
    struct TLeftover {
        QString Path;
        TLeftoverState State = TLeftoverState::Damaged;
        QString Reason;      // why it could not be read
        bool Marked = false; // made read-only
        mode_t Mode = 0;     // its mode before
        QString MarkReason;  // why it could not be made read-only
    };
    std::vector<TLeftover> leftovers;
    for (const QString& path : std::as_const(paths)) {
        TLeftover l;
        l.Path = path;
        l.State = ProbeLeftover(path, l.Reason);
        if (l.State != TLeftoverState::Damaged)
            l.Marked = MakeReadOnly(path, l.Mode, l.MarkReason);
        leftovers.push_back(l);
    }
    const auto placed = [](const TLeftover& l, const QString& name) {
        if (l.Marked)
            ::chmod(QFile::encodeName(name).constData(), l.Mode | S_IWUSR);
    };
    const auto left = [&](const TLeftover& l) {
        return l.Marked ? QStringLiteral("made read-only so that no save removes it")
                        : QStringLiteral("but it could not be made read-only (%1): the next save of the list may "
                                         "remove it")
                              .arg(l.MarkReason);
    };
    QStringList kept;
    QStringList notes; // the lists left where they are, each with why
    int deleted = 0;
    const auto keep = [&](const TLeftover& l) {
        const QString name = KeptListName(FMachineListFile);
        QString reason;
        if (RenameLeftover(l.Path, name, reason)) {
            placed(l, name);
            kept.append(name);
            return;
        }
        LogErrorEntry(reason, QDir::toNativeSeparators(l.Path), QStringLiteral("TMainForm.RecoverMachineList"));
        notes.append(QStringLiteral("The complete list of another save that did not finish could not be renamed to %1 "
                                    "(%2); it is kept as %3, %4.")
                         .arg(Quoted(name), reason, Quoted(l.Path), left(l)));
    };
    const auto newest = std::find_if(leftovers.begin(), leftovers.end(),
                                     [](const TLeftover& l) { return l.State == TLeftoverState::Whole; });
    for (auto l = leftovers.begin(); l != leftovers.end(); ++l) {
        if (l == newest)
            continue;
        if (l->State == TLeftoverState::Whole)
            keep(*l);
        else if (l->State == TLeftoverState::Unread)
            notes.append(QStringLiteral("The list of a save that did not finish, %1, could not be read (%2); it is "
                                        "left as it is, %3.")
                             .arg(Quoted(l->Path), l->Reason, left(*l)));
        else if (QFile::remove(l->Path))
            ++deleted;
    }
    QString recovered;
    if (newest != leftovers.end()) {
        QString reason;
        if (RenameLeftover(newest->Path, FMachineListFile, reason)) {
            placed(*newest, FMachineListFile);
            recovered = newest->Path;
        } else {
            keep(*newest);
        }
    }
    if (recovered.isEmpty() && kept.isEmpty() && notes.isEmpty())
        return; // nothing to keep was left: a first start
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
    for (const QString& note : std::as_const(notes))
        text += u' ' + note;
    if (deleted == 1)
        text += QStringLiteral(" The list of another save that did not finish was cut short or damaged and has been "
                               "deleted.");
    else if (deleted > 1)
        text += QStringLiteral(" The lists of %1 other saves that did not finish were cut short or damaged and have "
                               "been deleted.")
                    .arg(deleted);
    ShowInformation(this, ApplicationTitle(), text);
}

TMainForm::TLeftoverState TMainForm::ProbeLeftover(const QString& path, QString& reason) {
    // Opened here, so that a failed read is told from a list that read to its end and is not whole.
    QFile file;
    if (!OpenForReading(file, path, &reason)) {
        LogErrorEntry(reason, QDir::toNativeSeparators(path), QStringLiteral("TMainForm.RecoverMachineList"));
        return TLeftoverState::Unread;
    }
    try {
        TkbmMemTable probe(QStringLiteral("MachineFile"));
        SetupMachineTable(probe);
        probe.LoadFromStreamViaFormat(file, &EnumTreeListFrame1->kbmBinaryStreamFormat);
        return TLeftoverState::Whole;
    } catch (const std::bad_alloc&) {
        // Not read to its end: what it holds is unknown, so it is kept like one whose read failed.
        reason = SystemReason(ENOMEM);
        LogErrorEntry(reason, QDir::toNativeSeparators(path), QStringLiteral("TMainForm.RecoverMachineList"));
        return TLeftoverState::Unread;
    } catch (...) {
        LogErrorEntry(ExceptionText(), QDir::toNativeSeparators(path), QStringLiteral("TMainForm.RecoverMachineList"));
    }
    if (file.error() == QFileDevice::NoError)
        return TLeftoverState::Damaged;
    reason = file.errorString();
    return TLeftoverState::Unread;
}

bool TMainForm::RenameLeftover(const QString& from, const QString& to, QString& reason) {
    // The system's rename, in one step: no copy in its place when it fails.
    int error = RecoveryRenamePoint ? RecoveryRenamePoint(from, to) : 0;
    if (error == 0 && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        error = errno;
    if (error == 0)
        return true;
    reason = SystemReason(error);
    return false;
}
