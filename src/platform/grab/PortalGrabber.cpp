#include "platform/grab/PortalGrabber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <cmath>

#include <utility>

namespace {

QString sizeText(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Whether the image shows the desktop at one scale: its own size, or its size times a
// factor of at least 1 (a compositor's scaled outputs), which the overlay brings down.
bool coversDesktop(const QSize& image, const QSize& desktop)
{
    if (desktop.isEmpty() || image.width() < desktop.width() || image.height() < desktop.height())
        return false;
    const double scaledHeight = double(image.width()) * desktop.height() / desktop.width();
    return std::abs(scaledHeight - image.height()) <= 1.0;
}

}  // namespace

PortalGrabber::PortalGrabber() : PortalGrabber(Options()) {}

PortalGrabber::PortalGrabber(Options options) : m_options(std::move(options))
{
    if (m_options.temporaryFolders.isEmpty())
        m_options.temporaryFolders =
            QStringList{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
}

PortalGrabber::~PortalGrabber() = default;

void PortalGrabber::prepare()
{
    if (!m_request)
        m_request = std::make_unique<PortalScreenshot>(m_options.portal);
    m_request->start();
}

DesktopGrab PortalGrabber::grab(const QRect& desktop)
{
    prepare();
    const PortalScreenshot::Result answer = m_request->wait();
    // Each capture asks the portal anew.
    m_request.reset();
    if (!answer.problem.isEmpty())
        return DesktopGrab{QPixmap(), answer.problem};
    QString problem;
    QImage image = readImage(answer.uri, problem);
    if (image.isNull())
        return DesktopGrab{QPixmap(), problem};
    if (!coversDesktop(image.size(), desktop.size()))
        return DesktopGrab{QPixmap(),
                           QStringLiteral("the desktop portal's image is %1, the desktop %2")
                               .arg(sizeText(image.size()), sizeText(desktop.size()))};
    // Packed in 24 bits while the overlay is up, as the X11 grab is; as it came when no
    // memory for that could be had.
    QImage packed = image.convertToFormat(QImage::Format_RGB888);
    if (!packed.isNull())
        image = std::move(packed);
    return DesktopGrab{QPixmap::fromImage(std::move(image), Qt::NoFormatConversion), {}};
}

QImage PortalGrabber::readImage(const QString& uri, QString& problem) const
{
    const QUrl url(uri);
    if (!url.isLocalFile()) {
        problem = QStringLiteral("the desktop portal's image %1 is not a local file").arg(uri);
        return QImage();
    }
    const QString path = url.toLocalFile();
    QImage image;
    {
        QImageReader reader(path);
        reader.setAllocationLimit(m_options.imageLimitMegabytes);
        if (!reader.read(&image))
            problem = QStringLiteral("the desktop portal's image %1 could not be read: %2")
                          .arg(path, reader.errorString());
    }
    // Read or not, a file the portal left for us in a temporary folder goes.
    if (isTemporary(path))
        QFile::remove(path);
    return image;
}

bool PortalGrabber::isTemporary(const QString& path) const
{
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink())
        return false;
    const QString folder = file.canonicalPath();
    for (const QString& temporary : m_options.temporaryFolders) {
        const QString canonical = QFileInfo(temporary).canonicalFilePath();
        if (!canonical.isEmpty() &&
            (folder == canonical || folder.startsWith(canonical + QLatin1Char('/'))))
            return true;
    }
    return false;
}
