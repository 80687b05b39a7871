#pragma once

#include <QImage>
#include <QRect>

#include <exception>

// Thrown by blurImage when the image cannot be converted (a null image among others).
class BadImageAlloc : public std::bad_exception {};

// A copy of image in 32-bit premultiplied ARGB in which the rectangle, clipped to the
// image, has gone through a four-pass exponential blur in 4-bit fixed point: down each
// column, right along each row, up each column, left along each row. The radius picks the
// smoothing weight (below 1 nothing changes, above 17 the strongest). With alphaOnly only
// the alpha channel is filtered. Pixels outside the rectangle keep their converted values.
QImage blurImage(const QImage& image, const QRect& rect, int radius, bool alphaOnly);
