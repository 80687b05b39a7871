#pragma once

#include "platform/grab/DesktopGrabber.h"
#include "platform/grab/PortalScreenshot.h"

#include <QStringList>

#include <memory>

// The desktop of a Wayland session: the compositor alone holds the windows' pixels, so the
// image comes from the desktop portal (PortalScreenshot). The request goes out when the
// grabber is prepared; the grab waits for the portal's file, reads it, deletes it when
// the portal left it in a temporary folder (the user's own folders are left alone), and
// hands the image over packed in 24 bits as the X11 grab is. The image covers every output
// in device pixels: the overlay shows it 1:1 over the XWayland desktop of the same size.
class PortalGrabber : public DesktopGrabber {
public:
    // The largest image file read, in megabytes of decoded pixels (a desktop of 8K by 8K
    // pixels in 32 bits: 256).
    static constexpr int kDefaultImageLimitMegabytes = 1024;

    struct Options {
        PortalScreenshot::Options portal;
        int imageLimitMegabytes = kDefaultImageLimitMegabytes;
        // The folders whose files the portal leaves behind for the caller; empty: the
        // system's (QDir::tempPath(), /tmp, /var/tmp).
        QStringList temporaryFolders;
    };

    PortalGrabber();
    explicit PortalGrabber(Options options);
    ~PortalGrabber() override;

    void prepare() override;
    DesktopGrab grab(const QRect& desktop) override;

private:
    QImage readImage(const QString& uri, QString& problem) const;
    bool isTemporary(const QString& path) const;

    Options m_options;
    std::unique_ptr<PortalScreenshot> m_request;
};
