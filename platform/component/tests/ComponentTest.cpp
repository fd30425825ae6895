/*
 * Tests how the component layer finds, loads and registers libraries, using a registry store and
 * files under a temporary folder. Classes are mapped by writing their registry keys directly, so
 * lookup and creation can be tested without a working component server. The object model's own
 * shared library serves as one that loads but lacks the server entry points. The failure tests
 * compare exact status codes, since these tell a caller whether the class, the file or its exports
 * were at fault.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFile>

#include "platform/component/Component.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"
#include "platform/component/model/Text.h"

namespace {

using Registry::Hive;

// The registry store of each test lives in a folder of its own.
class ComponentTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    // Maps a class to a library path by hand, as a registration would.
    void MapClass(const char* clsid, const QString& path) {
        const QString key = QString("Software\\Classes\\CLSID\\") + clsid;
        ASSERT_TRUE(Registry::WriteString(Hive::LocalMachine, key + "\\InprocServer32", "", path));
    }
    QString File(const QString& name, const QByteArray& content) {
        QFile file(root_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The file is closed, and its content written out, when `file` goes out of scope on
        // return, so the caller can load it at once.
        return file.fileName();
    }

    TempRoot root_;
};

// A shared library that is no component server: the object model itself.
QString ModelLibraryPath() {
    Dl_info info{};
    // dladdr reports which loaded library contains an address, so taking that of a model function
    // yields the path without knowing the build layout.
    dladdr(reinterpret_cast<void*>(&com::ToUtf8), &info);
    return QString::fromLocal8Bit(info.dli_fname);
}

}  // namespace

TEST_F(ComponentTest, ProgramIdentifiersLeadToTheirClass) {
    ASSERT_TRUE(Registry::WriteString(Hive::LocalMachine, "Software\\Classes\\Some.Class.1\\CLSID",
                                      "", "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"));
    MapClass("{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "/opt/some.so");
    // The key was written as "Some.Class.1"; the lower-case spelling must still find it.
    const auto clsid = Component::ClassIdFromProgId("some.class.1");
    ASSERT_TRUE(clsid.has_value());
    EXPECT_EQ(clsid->ToString(), "{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    EXPECT_EQ(Component::ServerPath(*clsid), "/opt/some.so");
    EXPECT_FALSE(Component::ClassIdFromProgId("Other.Class").has_value());
    // A class without a mapping gives an empty path, not an error.
    EXPECT_TRUE(Component::ServerPath(com::IUnknown::IID).isEmpty());
}

TEST_F(ComponentTest, CreationFailsWithTheStatusOfItsCause) {
    MapClass("{00000000-0000-0000-0000-00000000000A}", root_.filePath("missing.so"));
    // The dynamic loader would find this bare name on its search path, so the expected "not found"
    // shows that the component layer refuses it.
    MapClass("{00000000-0000-0000-0000-00000000000B}", "libm.so.6");  // never searched for
    MapClass("{00000000-0000-0000-0000-00000000000C}", File("text.so", "not a library"));
    // This file does load, which is why its status differs from the three above.
    MapClass("{00000000-0000-0000-0000-00000000000D}", ModelLibraryPath());
    struct Case {
        const char* classId;
        com::HRESULT expected;
    } cases[] = {
        {"{00000000-0000-0000-0000-000000000001}", com::REGDB_E_CLASSNOTREG},
        {"No.Such.Class", com::REGDB_E_CLASSNOTREG},
        {"{not an identifier}", com::REGDB_E_CLASSNOTREG},
        {"", com::REGDB_E_CLASSNOTREG},
        {"{00000000-0000-0000-0000-00000000000A}", com::CO_E_DLLNOTFOUND},
        {"{00000000-0000-0000-0000-00000000000B}", com::CO_E_DLLNOTFOUND},
        {"{00000000-0000-0000-0000-00000000000C}", com::CO_E_DLLNOTFOUND},
        {"{00000000-0000-0000-0000-00000000000D}", com::CO_E_ERRORINDLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        // A non-null start value makes the null check below meaningful: CreateObject must clear
        // the pointer itself on failure.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(Component::CreateObject(c.classId, com::IUnknown::IID, &object), c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // With nowhere to store the object, the null pointer is reported ahead of the unknown class.
    EXPECT_EQ(Component::CreateObject("x", com::IUnknown::IID, nullptr), com::E_POINTER);
}

TEST_F(ComponentTest, OnlyComponentServersRegister) {
    EXPECT_EQ(Component::RegisterServer(ModelLibraryPath()), com::CO_E_ERRORINDLL);
    EXPECT_EQ(Component::RegisterServer(root_.filePath("missing.so")), com::CO_E_DLLNOTFOUND);
    EXPECT_EQ(Component::UnregisterServer("relative.so"), com::CO_E_DLLNOTFOUND);
    // Failed registrations must leave no keys behind.
    EXPECT_TRUE(Registry::SubKeys(Hive::LocalMachine, "Software\\Classes").isEmpty());
}
