#pragma once

// A rectangle of a root window in its own pixels (root coordinates), in plain ints so that
// code without Qt can hold it.
struct PixelArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Whether other lies wholly inside; an empty other lies nowhere.
    bool contains(const PixelArea& other) const
    {
        return !isEmpty() && !other.isEmpty() && other.x >= x && other.y >= y &&
               other.x - x <= width - other.width && other.y - y <= height - other.height;
    }
    bool operator==(const PixelArea& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const PixelArea& other) const { return !(*this == other); }
};
