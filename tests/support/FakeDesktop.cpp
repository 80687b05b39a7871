/*
 * Answers geometry questions from the screenList table and builds window entries for it to serve.
 */
#include "support/FakeDesktop.h"

namespace tqtest {

QRect FakeDesktop::virtualGeometry() const
{
    // A null rectangle adds nothing to united(), so without screens the result stays null.
    QRect all;
    for (const DesktopScreen& screen : screenList)
        all = all.united(screen.geometry);
    return all;
}

int FakeDesktop::screenNumber(const QPoint& global) const
{
    // Where screens overlap the first in the list wins; a point in a gap gives -1.
    for (int i = 0; i < screenList.size(); ++i) {
        if (screenList[i].geometry.contains(global))
            return i;
    }
    return -1;
}

DesktopWindow FakeDesktop::window(const QRect& rect, const QString& title,
                                  std::vector<DesktopWindow> children)
{
    DesktopWindow w;
    w.rect = rect;
    w.title = title;
    w.visible = true;
    w.children = std::move(children);
    return w;
}

}  // namespace tqtest
