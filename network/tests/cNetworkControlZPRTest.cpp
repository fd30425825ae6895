// The now-playing source file as the splits object polls it through the network settings.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "testsupport/LogFixture.h"
#include "network/cNetworkControl.h"

namespace {

class NetworkControlZPRTest : public LogFixture {
protected:
    QString Source() const { return Root() + "/nowplaying.txt"; }
    // A failed ASSERT leaves just this helper, not the calling test, which then goes on with
    // whatever file is there.
    void Put(const QByteArray& text) {
        QFile file(Source());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
        // The flush has to come before the time is set: bytes still buffered would be written on
        // close and move the modification time back to now.
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                     QFileDevice::FileModificationTime));
    }
};

TEST_F(NetworkControlZPRTest, OnlyASerialMasterWithASourceHasTheFileRead) {
    Put("Morning Show\r\n");
    const struct {
        qint32 mode;
        bool located;
        bool read;
    } cases[] = {{0, true, false}, {1, true, false}, {2, true, false}, {3, false, false},
                 {3, true, true}};
    for (const auto& c : cases) {
        // A fresh control for each case, so that a read in one case cannot make the file count as
        // unchanged in the next.
        cNetworkControl control;
        control.MasterMode = c.mode;
        control.ZPRFileSource->SourceLocation = c.located ? Source() : QString();
        const LogItemsPtr items = control.CheckZPRSource();
        EXPECT_EQ(items != nullptr, c.read) << c.mode << c.located;
        if (items) {
            // The pointer handed back is the source's own current item list, not a second one.
            EXPECT_EQ(items, control.ZPRFileSource->LogItems());
        }
    }
}

TEST_F(NetworkControlZPRTest, AnUnchangedFileIsReadAgainOnlyWhenForced) {
    Put("Morning Show\r\n");
    cNetworkControl control;
    control.MasterMode = 3;
    control.ZPRFileSource->SourceLocation = Source();
    ASSERT_NE(control.CheckZPRSource(), nullptr);
    EXPECT_EQ(control.CheckZPRSource(), nullptr);
    // Neither text nor time has changed since the check that gave null, so the force alone brings
    // the next read.
    control.ForceZPRSourceRead();
    EXPECT_NE(control.CheckZPRSource(), nullptr);
}

}  // namespace
