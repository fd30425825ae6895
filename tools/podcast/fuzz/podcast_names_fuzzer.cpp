// Arbitrary text as the podcast creator takes it from settings and its command line: the
// destination names and location, the "/HDReference" switch, and feed values and addresses.
// A name that is taken must stay below its folder; an escaped value must hold no markup.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/podcast/cFilePublisher.h"
#include "tools/podcast/cRSSPodCastWriter.h"
#include "tools/podcast/frmMain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString name = podcast::cFilePublisher::SafeDestinationName(text);
    if (!name.isEmpty()) {
        if (name.startsWith(u'/') || name.contains(u'\\') || name.contains(u'*') || name.contains(u'?')) abort();
        for (const QString& part : name.split(u'/'))
            if (part.isEmpty() || part == u'.' || part == QStringLiteral("..")) abort();
    }
    QString server, folder;
    if (podcast::cFilePublisher::SplitLocation(text, server, folder))
        for (const QString& part : folder.split(u'/'))
            if (part == QStringLiteral("..")) abort();

    podcast::frmMain::HDReferenceSwitch(text);

    const QString escaped = podcast::cRSSPodCastWriter::Escape(text);
    if (escaped.contains(u'<') || escaped.contains(u'>') || escaped.contains(u'"') || escaped.contains(u'\''))
        abort();
    podcast::cRSSPodCastWriter writer;
    writer.Title = writer.Description = writer.SiteURL = text;
    writer.CreateHeader();
    writer.AddItem(text, text, text, qint32(size), text, QDateTime(), text, text);
    writer.AppendFooter();
    (void)writer.FileBytes();
    return 0;
}
