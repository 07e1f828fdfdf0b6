// A read that fails while a table file loads is an error with the system's reason, never the end of the file:
// a file whose read fails at its start must not read as an empty one, nor one that fails later as a shorter one.
#include "tabletestsupport.h"
#include "tests/common/forkedchild.h"
#include "tests/common/unreadablefile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tablefiles_test;

namespace {

/// The bytes of a file whose reads fail from a given offset on, as a disk that cannot read a sector.
class TFailingDevice : public QIODevice {
public:
    TFailingDevice(QByteArray data, qint64 failAt) : m_data(std::move(data)), m_failAt(failAt) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override {
        m_at = pos;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (m_at >= m_failAt) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 n = std::min({max, m_failAt - m_at, qint64(m_data.size()) - m_at});
        std::memcpy(data, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_failAt;
    qint64 m_at = 0;
};

struct TFormatCase {
    const char* Fixture;
    std::function<std::unique_ptr<TMemTableFormat>()> Format;
    /// The largest file of the format a load reads, as its message names it.
    const char* Kind;
    qint64 MaxBytes;
};

const TFormatCase kFormats[] = {
    {"ShortCut_FileCopy.dat", [] { return std::make_unique<TkbmCSVStreamFormat>(); }, "CSV table file",
     qint64(512) << 20},
    {"QueueTwoMachines.mdf",
     [] {
         auto format = std::make_unique<TkbmBinaryStreamFormat>();
         UseProgramSettings(*format);
         return format;
     },
     "binary table file", qint64(1) << 30},
};

} // namespace

TEST(TableFileLoad, AReadThatFailsIsAnErrorWithItsReasonNeverTheEndOfTheFile) {
    for (const TFormatCase& f : kFormats) {
        const QByteArray bytes = Fixture(f.Fixture);
        for (const qint64 failAt : {qint64(0), qint64(100)}) {
            SCOPED_TRACE(std::string(f.Fixture) + ", reads failing from byte " + std::to_string(failAt));
            auto format = f.Format();
            auto table = QueueTable();
            AddKeptRow(*table);
            const QStringList before = Rows(*table);
            TFailingDevice device(bytes, failAt);
            EXPECT_THROW(table->LoadFromStreamViaFormat(device, format.get()), EMemTableError);
            EXPECT_EQ(Rows(*table), before);
            EXPECT_FALSE(table->ControlsDisabled());
        }

        // The same through a file: the message names the file and the system's reason.
        SCOPED_TRACE(std::string(f.Fixture) + ", a file that cannot be read");
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(f.Fixture));
        testsupport::WriteFile(path, bytes);
        const testsupport::TUnreadableFile unreadable(path);
        auto format = f.Format();
        auto table = QueueTable();
        try {
            table->LoadFromFileViaFormat(path, format.get());
            ADD_FAILURE() << "loaded";
        } catch (const EMemTableError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot read file \"%1\". %2")
                                       .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(EISDIR))));
        }
        EXPECT_EQ(table->RecordCount(), 0);
    }
}

// A table file larger than any of its format can be (a sparse one costs no disk) is refused before it is read,
// with its name and size, and the table keeps its rows; so is one that grows to that size once it is opened. Each
// load runs in a child that an alarm ends, so that one that reads such a file through fails instead of holding.
TEST(TableFileLoad, AFileLargerThanAnyOfItsFormatIsRefusedWithItsNameAndSize) {
    const qint64 huge = qint64(64) << 30;
    for (const TFormatCase& f : kFormats) {
        for (const bool grows : {false, true}) {
            SCOPED_TRACE(std::string(f.Fixture) + (grows ? ", growing once opened" : ", 64 GiB"));
            QTemporaryDir dir;
            const QString path = dir.filePath(QString::fromLatin1(f.Fixture));
            testsupport::WriteFile(path, Fixture(f.Fixture));
            if (!grows)
                ASSERT_TRUE(QFile::resize(path, huge));
            else
                SetReadingTestPoint([path, huge](const QString& fileName, int) {
                    if (fileName == path)
                        QFile::resize(path, huge);
                });
            const QString expected = QStringLiteral("Cannot read file \"%1\". The file is %2 bytes; a %3 is at most %4 bytes")
                                         .arg(QDir::toNativeSeparators(path))
                                         .arg(huge)
                                         .arg(QLatin1String(f.Kind))
                                         .arg(f.MaxBytes);
            const int step = testsupport::RunInChild([&] {
                ::alarm(30);
                auto format = f.Format();
                auto table = QueueTable();
                AddKeptRow(*table);
                const QStringList before = Rows(*table);
                try {
                    table->LoadFromFileViaFormat(path, format.get());
                    return 1;
                } catch (const EMemTableError& e) {
                    if (e.Message() != expected)
                        return 2;
                }
                return Rows(*table) == before ? 0 : 3;
            });
            SetReadingTestPoint({});
            EXPECT_EQ(step, 0) << "1 = loaded, 2 = another message, 3 = the table's rows changed, 4 = raised another "
                                  "error, -1 = aborted or held";
        }
    }
}
