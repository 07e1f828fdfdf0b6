/*
 * Tests for the small helpers of the core library: path prefix and backslash rules, the system
 * directory lookup, truncated percentages, checked integer parsing, command-line switches, an
 * integer list, an owning pointer list, a thread runner and property lookup through Qt's
 * meta-object. Most tests are plain input-to-output tables. The two that change process-wide
 * state, the system directory and the command line override, restore it at their end so later
 * tests see the defaults again.
 */
#include "core/lists.h"
#include "core/log.h"
#include "platform/win/process.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// IncludeUncPrefix tops the leading backslashes up to two and leaves three as they are.
// ExcludeUncPrefix removes exactly two leading backslashes and only when two are there, so a
// single one stays. Empty input stays empty in both directions.
TEST(UncPrefix, AddedUntilTwoBackslashesAndRemovedOnce) {
    const struct {
        const char* Name;
        const char* Included;
        const char* Excluded;
    } cases[] = {
        {"", "", ""},
        {"PC", "\\\\PC", "PC"},
        {"\\PC", "\\\\PC", "\\PC"},
        {"\\\\PC", "\\\\PC", "PC"},
        {"\\\\\\PC", "\\\\\\PC", "\\PC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncludeUncPrefix(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Included)) << c.Name;
        EXPECT_EQ(ExcludeUncPrefix(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Excluded)) << c.Name;
    }
}

// Empty input stays empty and never becomes a lone backslash; an existing backslash is not
// doubled.
TEST(Backslashes, LeadingAndTrailingAreNeverDoubled) {
    EXPECT_EQ(IncludeLeadingBackslash(QString()), QString());
    EXPECT_EQ(IncludeLeadingBackslash(QStringLiteral("Software")), QStringLiteral("\\Software"));
    EXPECT_EQ(IncludeLeadingBackslash(QStringLiteral("\\Software")), QStringLiteral("\\Software"));
    EXPECT_EQ(AddTrailingBackslash(QString()), QString());
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("C:\\x")), QStringLiteral("C:\\x\\"));
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("C:\\x\\")), QStringLiteral("C:\\x\\"));
}

// An empty system directory makes GetSystemDir raise with the path-not-found system text, and so
// does a 303-character path; the last line puts the default back for later tests.
TEST(SystemDirectory, IsReadAndFailureRaisesWithTheReason) {
    EXPECT_EQ(GetSystemDir(), QStringLiteral("C:\\WINDOWS\\system32"));
    EXPECT_EQ(GetSystemDirWithSlash(), QStringLiteral("C:\\WINDOWS\\system32\\"));
    SetSystemDirectory(QString());
    try {
        GetSystemDir();
        ADD_FAILURE() << "no exception";
    } catch (const EErrorMessageException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The system cannot find the path specified"));
    }
    SetSystemDirectory(QStringLiteral("C:\\") + QString(300, QLatin1Char('x')));
    EXPECT_THROW(GetSystemDir(), EErrorMessageException);
    SetSystemDirectory(QStringLiteral("C:\\WINDOWS\\system32"));
}

// The result is Part * 100 / Total, truncated: 2 of 3 gives 66, 57 of 1000 gives 5. A negative
// part or a total of zero or less gives 0. 1999999999 of 2000000000 gives 99, so the
// multiplication must not wrap in 32 bits. 1000 of 1 gives 32767, the qint16 maximum, so larger
// results are clamped.
TEST(Percentage, TruncatedIntegerArithmetic) {
    const struct {
        qint32 Total;
        qint32 Part;
        qint16 Expected;
    } cases[] = {
        {10, 0, 0},       {3, 1, 33},  {3, 2, 66}, {4, 4, 100}, {100, 29, 29},
        {1000, 57, 5},    {10, -5, 0}, {0, 5, 0},  {-4, 2, 0},  {2000000000, 1999999999, 99},
        {1, 1000, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Percent(c.Total, c.Part), c.Expected) << c.Part << " of " << c.Total;
}

TEST(SmallHelpers, NumbersBitsAndPointers) {
    EXPECT_EQ(Min(3, -2), -2);
    EXPECT_EQ(Max(3, -2), 3);
    EXPECT_EQ(Min64(qint64(1) << 40, 5), 5);
    EXPECT_EQ(IfThen(true, 1, 2), 1);
    EXPECT_EQ(IfThen(false, 1, 2), 2);
    // IncCounter changes the variable through its reference and returns the new value.
    qint32 counter = 5;
    EXPECT_EQ(IncCounter(counter, 3), 8);
    EXPECT_EQ(counter, 8);
    // True only when every bit of the second argument is set in the first: 0x11 lies inside 0x17,
    // but 0x18 needs bit 0x08, which 0x17 lacks.
    EXPECT_TRUE(IsAllBitsSet(0x17, 0x11));
    EXPECT_FALSE(IsAllBitsSet(0x17, 0x18));
    EXPECT_TRUE(IsZero(0));
    EXPECT_TRUE(IsNonZero(-1));
    EXPECT_TRUE(IsNilPtr(nullptr));
    EXPECT_TRUE(IsAssignedPtr(&counter));

    // Zero and the empty string turn into a null variant; any other value replaces what the
    // variant held.
    QVariant v = 1;
    IntToVarOrNull(0, v);
    EXPECT_TRUE(v.isNull());
    IntToVarOrNull(7, v);
    EXPECT_EQ(v, QVariant(7));
    WideToVarOrNull(QString(), v);
    EXPECT_TRUE(v.isNull());
    WideToVarOrNull(QStringLiteral("x"), v);
    EXPECT_EQ(v, QVariant(QStringLiteral("x")));

    // For a non-empty string the pointer is the string's own buffer, not a copy, so the test
    // compares addresses.
    const QString text = QStringLiteral("abc");
    EXPECT_EQ(PWideCharOrNil(QString()), nullptr);
    EXPECT_EQ(PWideCharOrNil(text), text.constData());
    EXPECT_EQ(PCharOrNil(QByteArray()), nullptr);

    // FreeMemAndNil frees the block and sets the caller's pointer variable to null.
    void* block = std::malloc(16);
    FreeMemAndNil(block);
    EXPECT_EQ(block, nullptr);

    // The system texts come without a trailing full stop; a code with no system text gives an
    // empty string.
    SetLastOSError(ERROR_BAD_NETPATH);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_NETPATH));
    EXPECT_EQ(SystemErrorText(ERROR_BAD_NETPATH), QStringLiteral("The network path was not found"));
    EXPECT_EQ(SystemErrorText(0xDEADu), QString());
}

// The full qint64 range and '$'-prefixed hexadecimal are accepted. Empty text, trailing letters,
// one past the maximum, a leading space and a decimal point are all rejected with a message that
// quotes the input.
TEST(IntegerText, CheckedConversionRaisesForNonIntegers) {
    EXPECT_EQ(StrToInt64Checked(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(StrToInt64Checked(QStringLiteral("42")), 42);
    EXPECT_EQ(StrToInt64Checked(QStringLiteral("$FF")), 255);
    for (const char* bad : {"", "12a", "9223372036854775808", " 1", "1.5"}) {
        try {
            StrToInt64Checked(QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(bad)));
        }
    }
}

// With the default switch characters, a slash introduces a switch and the name matches in any
// case; false as the third argument makes the match case-sensitive. A plain argument never counts,
// and with only '-' allowed "/Verbose" is not found.
TEST(CommandLineSwitch, IntroducedByDashOrSlashInAnyCase) {
    OverrideCommandLine({QStringLiteral("file.txt"), QStringLiteral("/Verbose")});
    EXPECT_TRUE(FindCmdLineSwitch(QStringLiteral("VERBOSE")));
    EXPECT_FALSE(FindCmdLineSwitch(QStringLiteral("VERBOSE"), QStringLiteral("-/"), false));
    EXPECT_FALSE(FindCmdLineSwitch(QStringLiteral("file.txt")));
    EXPECT_FALSE(FindCmdLineSwitch(QStringLiteral("Verbose"), QStringLiteral("-")));
    ClearCommandLineOverride();
}

// Add returns the new index and accepts duplicates; IndexOf gives the first match or -1, and
// Delete shifts the later items down by one.
TEST(IntegerListTest, AddGetAndIndexOf) {
    TIntegerList list;
    EXPECT_EQ(list.Add(10), 0);
    EXPECT_EQ(list.Add(-3), 1);
    EXPECT_EQ(list.Add(10), 2);
    EXPECT_EQ(list.Get(1), -3);
    EXPECT_EQ(list.IndexOf(10), 0);
    EXPECT_EQ(list.IndexOf(99), -1);
    list.Delete(0);
    EXPECT_EQ(list.IndexOf(10), 1);
    EXPECT_EQ(list.Count(), 2);
}

// Counts destructions, so a test sees which items a list freed.
struct TCounted {
    explicit TCounted(int* destroyed) : Destroyed(destroyed) {}
    ~TCounted() { ++*Destroyed; }
    int* Destroyed;
    // A member that allocates, so an item that was never destroyed would also show up as a leak.
    QString Text = QStringLiteral("a text that must not leak");
};

// An owning list frees on Delete, Clear and its own destruction, but Extract only removes the item
// and hands back its pointer; kept is therefore freed by the test itself. A list made with false
// frees nothing, and Remove returns the index the item had.
TEST(OwnedList, FreesDeletedItemsButNotExtractedOnes) {
    int destroyed = 0;
    auto* kept = new TCounted(&destroyed);
    {
        TQvyOwnedList<TCounted> list(true);
        auto* first = new TCounted(&destroyed);
        list.Add(first);
        list.Add(kept);
        list.Add(new TCounted(&destroyed));
        list.Add(new TCounted(&destroyed));
        list.Delete(0);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(list.Extract(kept), kept);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(list.Count(), 2);
        list.Clear();
        EXPECT_EQ(destroyed, 3);
        list.Add(new TCounted(&destroyed));
    }
    EXPECT_EQ(destroyed, 4); // destruction frees what is left
    delete kept;

    destroyed = 0;
    TCounted a(&destroyed), b(&destroyed);
    {
        TQvyOwnedList<TCounted> borrowing(false);
        borrowing.Add(&a);
        borrowing.Add(&b);
        EXPECT_EQ(borrowing.Remove(&a), 0);
        borrowing.Clear();
    }
    EXPECT_EQ(destroyed, 0);
}

// With true the call returns only after the procedure has finished, so ran is already 42; with
// false it returns while the procedure is still blocked, and the test then waits up to about five
// seconds for it to end.
TEST(ThreadRunner, WaitReturnsAfterTheProcedureAndNoWaitAtOnce) {
    std::atomic<int> ran{0};
    int param = 41;
    ASSERT_TRUE(RunInThread(
        [&](void* p) {
            QThread::msleep(50);
            ran = *static_cast<int*>(p) + 1;
            return 0;
        },
        &param, true));
    EXPECT_EQ(ran.load(), 42);

    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(RunInThread(
        [&](void*) {
            while (!release)
                QThread::msleep(1);
            finished = true;
            return 7;
        },
        nullptr, false));
    EXPECT_FALSE(finished.load()); // the call did not wait for the blocked procedure
    release = true;
    for (int i = 0; i < 5000 && !finished; ++i)
        QThread::msleep(1);
    EXPECT_TRUE(finished.load());
}

// UserPrefs returns the object itself, so the test can check that an object-valued property comes
// back as the same pointer.
class TPropertyHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Options READ Options CONSTANT)
    Q_PROPERTY(QObject* UserPrefs READ UserPrefs CONSTANT)
public:
    int Options() const { return 5; }
    QObject* UserPrefs() const { return const_cast<TPropertyHolder*>(this); }
};

// Adds no property of its own, so every lookup has to reach the parent's meta-object.
class TDerivedHolder : public TPropertyHolder {
    Q_OBJECT
};

// Only declared properties are found: a dynamic one set with setProperty is not, and the output is
// then null. GetOrdPropByName gives a value that converts to 0 for a missing name.
// InheritsFromClassName compares class names in any case, walks all the ancestors up to QObject,
// and is false for a null object.
TEST(PropertiesByName, ReadThroughTheMetaObject) {
    TDerivedHolder holder;
    holder.setProperty("Dynamic", 3);
    QVariant value;
    EXPECT_TRUE(TryGetOrdPropByName(&holder, "Options", value));
    EXPECT_EQ(value.toInt(), 5);
    EXPECT_TRUE(TryGetOrdPropByName(&holder, "UserPrefs", value));
    EXPECT_EQ(value.value<QObject*>(), &holder);
    EXPECT_FALSE(TryGetOrdPropByName(&holder, "Dynamic", value));
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(GetOrdPropByName(&holder, "Options").toInt(), 5);
    EXPECT_EQ(GetOrdPropByName(&holder, "Missing").toInt(), 0);
    EXPECT_TRUE(InheritsFromClassName(&holder, QStringLiteral("tpropertyholder")));
    EXPECT_TRUE(InheritsFromClassName(&holder, QStringLiteral("QObject")));
    EXPECT_FALSE(InheritsFromClassName(&holder, QStringLiteral("TQvyBaseForm")));
    EXPECT_FALSE(InheritsFromClassName(nullptr, QStringLiteral("QObject")));
}

} // namespace

#include "lists_test.moc"
