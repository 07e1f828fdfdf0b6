#pragma once
// Runs one test of this executable as a second process, for the tests of objects shared between
// processes and of windows on a display of their own. The helper test does its part only when its
// environment variable is set.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

inline std::unique_ptr<QProcess> StartSelfTest(const QString& testName, const QProcessEnvironment& env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    return process;
}

inline std::unique_ptr<QProcess> StartSelfTest(const QString& testName, const QString& variable, const QString& value) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    return StartSelfTest(testName, env);
}
