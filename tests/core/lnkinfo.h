/*
 * Run finds lnkinfo on the PATH, runs it on one file and turns its output into a TReport that
 * holds the whole text and a key-to-value map. ReadHeader reads two header fields straight from
 * the file's bytes instead, for the values that the tool cannot be relied on to print. The two
 * functions are independent.
 */
#pragma once
// Reads a shortcut file with lnkinfo (Debian package liblnk-utils), an independent reader of the Shell Link
// format, and gives the fields it prints for the link itself ("<tab>Key<tabs>: value" lines).
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <cstdint>

namespace lnkinfo {

// Ran is true only when the tool exited normally with code 0; otherwise Problem says why, and Text
// and Fields stay empty.
struct TReport {
    bool Ran = false;
    QString Problem;
    QString Text;
    QMap<QString, QString> Fields;
};

inline TReport Run(const QString& nativeFile) {
    TReport report;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("lnkinfo"));
    if (program.isEmpty()) {
        report.Problem = QStringLiteral("lnkinfo is not installed: install the Debian package liblnk-utils");
        return report;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes the locale so the output has the same form on every host and matches the UTF-8
    // decoding below.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, {nativeFile});
    // A run longer than 30 seconds, a crash or a non-zero exit code all end up as a problem that
    // carries the tool's stderr.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        report.Problem = QStringLiteral("lnkinfo failed on %1: %2")
                             .arg(nativeFile, QString::fromUtf8(process.readAllStandardError()));
        return report;
    }
    report.Ran = true;
    report.Text = QString::fromUtf8(process.readAllStandardOutput());
    // Takes lines that start with exactly one tab, then a key up to the next run of tabs, a colon
    // and an optional space. For example "\tFile size\t\t: 42" gives key "File size" and value
    // "42". Lines indented by two tabs do not match, and a repeated key keeps its last value.
    static const QRegularExpression fieldLine(QStringLiteral("^\\t([^\\t]+?)\\t+: ?(.*)$"));
    for (const QString& line : report.Text.split(QLatin1Char('\n'))) {
        if (const auto match = fieldLine.match(line); match.hasMatch())
            report.Fields.insert(match.captured(1), match.captured(2));
    }
    return report;
}

/// The header fields lnkinfo releases of 2018 print as 0 whatever the file holds.
struct THeader {
    std::uint32_t ShowCommand = 0;
    std::uint16_t HotKey = 0;
};

// Fails when the file cannot be opened, is shorter than 0x4C bytes, or does not start with the
// byte 0x4C. Both fields are little-endian: bytes 03 00 00 00 at 0x3C give ShowCommand 3.
inline bool ReadHeader(const QString& nativeFile, THeader& header) {
    QFile file(nativeFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(0x4C);
    if (data.size() < 0x4C || uchar(data[0]) != 0x4C)
        return false;
    auto byte = [&](int offset) { return std::uint32_t(uchar(data[offset])); };
    header.ShowCommand = byte(0x3C) | byte(0x3D) << 8 | byte(0x3E) << 16 | byte(0x3F) << 24;
    header.HotKey = std::uint16_t(byte(0x40) | byte(0x41) << 8);
    return true;
}

} // namespace lnkinfo
