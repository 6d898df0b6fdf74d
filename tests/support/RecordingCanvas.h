// RecordingCanvas.h - a canvas for tests: it keeps every shape the drawing
// helpers hand it, with its points, pen and brush, so that a test can look at
// what would have been drawn.
#ifndef K3_TESTS_SUPPORT_RECORDING_CANVAS_H
#define K3_TESTS_SUPPORT_RECORDING_CANVAS_H

#include "ZerlaHelpers.h"

#include <vector>

class ZRecordingCanvas : public IZCanvas {
public:
    struct Shape {
        bool filled = false;
        std::vector<ZPointF> points;
        sZPen pen;
        sZBrush brush;
    };
    void Polygon(const ZPointF* points, int count, const sZPen& pen, const sZBrush& brush) override
    {
        shapes.push_back(Shape{true, std::vector<ZPointF>(points, points + count), pen, brush});
    }
    void Polyline(const ZPointF* points, int count, const sZPen& pen) override
    {
        shapes.push_back(Shape{false, std::vector<ZPointF>(points, points + count), pen, {}});
    }
    std::vector<Shape> shapes;
};

#endif // K3_TESTS_SUPPORT_RECORDING_CANVAS_H
