#pragma once
// Reads a shortcut file with lnkinfo (Debian package liblnk-utils), an independent reader of the Shell Link
// format, and gives what it prints: "<tabs>Key<tabs>: value" lines, whose depth is the number of leading
// tabs (1 for the link's own fields, 2 for the items of its target item list), and its release.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace lnkinfo {

struct TReport {
    struct TLine {
        int Depth;
        QString Key;
        QString Value;
    };
    bool Ran = false;
    QString Problem;
    QString Text;
    int Version = 0; // the release date lnkinfo prints, as 20181227
    QList<TLine> Lines;

    /// A field of the link itself; none when lnkinfo printed no such field.
    std::optional<QString> Field(const QString& key) const {
        for (const TLine& line : Lines)
            if (line.Depth == 1 && line.Key == key)
                return line.Value;
        return std::nullopt;
    }
    /// A field of the link itself; empty when lnkinfo printed no such field.
    QString Value(const QString& key) const { return Field(key).value_or(QString()); }
    /// The values of one field of every item of the target item list, in order.
    QStringList ItemValues(const QString& key) const {
        QStringList values;
        for (const TLine& line : Lines)
            if (line.Depth == 2 && line.Key == key)
                values.append(line.Value);
        return values;
    }
};

inline TReport Run(const QString& nativeFile) {
    TReport report;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("lnkinfo"));
    if (program.isEmpty()) {
        report.Problem = QStringLiteral("lnkinfo is not installed: install the Debian package liblnk-utils "
                                        "(tools/bootstrap.sh test installs it)");
        return report;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, {nativeFile});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        report.Problem = QStringLiteral("lnkinfo failed on %1: %2")
                             .arg(nativeFile, QString::fromUtf8(process.readAllStandardError()));
        return report;
    }
    report.Ran = true;
    report.Text = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression versionLine(QStringLiteral("^lnkinfo (\\d+)"));
    static const QRegularExpression fieldLine(QStringLiteral("^(\\t+)([^\\t]+?)\\t+: ?(.*)$"));
    for (const QString& line : report.Text.split(QLatin1Char('\n'))) {
        if (const auto match = versionLine.match(line); match.hasMatch())
            report.Version = match.captured(1).toInt();
        else if (const auto field = fieldLine.match(line); field.hasMatch())
            report.Lines.append({int(field.captured(1).size()), field.captured(2), field.captured(3)});
    }
    return report;
}

/// The header fields lnkinfo releases of 2018 print as 0 whatever the file holds.
struct THeader {
    std::uint32_t ShowCommand = 0;
    std::uint16_t HotKey = 0;
};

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
