/*
 * Checks the COM layer against Windows behaviour: per-thread counted initialisation that locks a
 * thread's threading model until the count returns to zero, the HRESULT values, macros and system
 * message texts, and GUID conversion to and from text and stored bytes. Each initialisation test
 * runs its body on a new thread so that no COM state is left on the test runner's thread.
 */
#include "platform/win/com.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// Runs body on a fresh thread, which starts without COM, and waits for it.
template <typename Body> void OnOtherThread(Body body) {
    // QThread::create runs the callable on the new thread; wait blocks until it returns, so
    // deleting the thread object afterwards is allowed.
    QThread* thread = QThread::create(body);
    thread->start();
    thread->wait();
    delete thread;
}

} // namespace

TEST(ComInitialisation, IsCountedPerThreadAndKeepsItsModel) {
    OnOtherThread([] {
        EXPECT_FALSE(IsComInitialized());
        // Before any initialisation the check reports CO_E_NOTINITIALIZED rather than a generic
        // failure.
        EXPECT_EQ(CheckComInitialized(), CO_E_NOTINITIALIZED);
        CoUninitialize(); // without an initialisation: nothing to undo, and no harm

        EXPECT_EQ(CoInitialize(), S_OK);
        // A second initialisation in the same model succeeds with S_FALSE and still adds one to
        // the count.
        EXPECT_EQ(CoInitialize(), S_FALSE);
        // Asking for the multithreaded model after the apartment model is refused and does not
        // change the count.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CheckComInitialized(), S_OK);

        bool seenByOther = true;
        // A thread started from an initialised thread starts uninitialised, which shows the count
        // is kept per thread.
        OnOtherThread([&] { seenByOther = IsComInitialized(); });
        EXPECT_FALSE(seenByOther);

        // Two counted initialisations (the refused one is not counted) need two uninitialisations.
        CoUninitialize();
        EXPECT_TRUE(IsComInitialized());
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());

        // Once the count is back to zero, the thread may choose a model again; the multithreaded
        // one now sticks and refuses the apartment model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());
    });
}

TEST(ComInitialisation, RefusesAReservedPointer) {
    OnOtherThread([] {
        int reserved = 0;
        // A non-null reserved pointer is rejected, and the thread stays uninitialised.
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_FALSE(IsComInitialized());
    });
}

TEST(ComResults, HaveWindowsValuesAndTexts) {
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), 0x80070003u);
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), 0x80070005u);
    // ERROR_SUCCESS maps to S_OK rather than to a failure code.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_BAD_NETPATH)), ERROR_BAD_NETPATH);
    EXPECT_EQ(HRESULT_FACILITY(E_INVALIDARG), FACILITY_WIN32);
    EXPECT_EQ(static_cast<DWORD>(CO_E_NOTINITIALIZED), 0x800401F0u);

    EXPECT_TRUE(SUCCEEDED(S_OK));
    // S_FALSE counts as success, because SUCCEEDED tests only the sign of the value.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(FAILED(CO_E_NOTINITIALIZED));

    (void)CheckComInitialized();
    // The system texts keep the trailing CR LF that the message table holds, so callers that show
    // them must trim it.
    EXPECT_EQ(RawSystemMessage(static_cast<DWORD>(CO_E_NOTINITIALIZED)),
              QStringLiteral("CoInitialize has not been called.\r\n"));
    EXPECT_EQ(RawSystemMessage(static_cast<DWORD>(REGDB_E_CLASSNOTREG)), QStringLiteral("Class not registered\r\n"));
}

TEST(Guids, KeepTheirTextAndStoredByteOrder) {
    // ToString gives the braced, upper-case form.
    EXPECT_EQ(CLSID_ShellLink.ToString(), QStringLiteral("{00021401-0000-0000-C000-000000000046}"));
    EXPECT_EQ(IID_IShellLinkA.ToString(), QStringLiteral("{000214EE-0000-0000-C000-000000000046}"));
    EXPECT_EQ(IID_IPersistFile.ToString(), QStringLiteral("{0000010B-0000-0000-C000-000000000046}"));
    EXPECT_EQ(CLSID_MyComputer.ToString(), QStringLiteral("{20D04FE0-3AEA-1069-A2D8-08002B30309D}"));

    // Stored with the first three fields little-endian, as link files hold it.
    const std::array<BYTE, 16> expected{0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                        0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
    EXPECT_EQ(CLSID_MyComputer.ToBytes(), expected);
    // FromBytes reverses ToBytes, so a GUID read from a link file compares equal to the constant.
    EXPECT_EQ(GUID::FromBytes(expected.data()), CLSID_MyComputer);

    // FromString also accepts lower case without braces.
    EXPECT_EQ(GUID::FromString(QStringLiteral("20d04fe0-3aea-1069-a2d8-08002b30309d")), CLSID_MyComputer);
    EXPECT_EQ(GUID::FromString(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), GUID_NULL);
    // Rejected inputs: an empty string, a missing closing brace, a non-hex digit, and the digits
    // without dashes.
    for (const char* bad : {"", "{20D04FE0-3AEA-1069-A2D8-08002B30309D", "{20D04FE0-3AEA-1069-A2D8-08002B30309G}",
                            "20D04FE03AEA1069A2D808002B30309D"})
        EXPECT_FALSE(GUID::FromString(QString::fromLatin1(bad)).has_value()) << bad;
}
