#pragma once
// Test support: the texts a widget or a paint routine draws, each with where it was drawn, read
// from a paint device that records every text item it is given (and paints nothing else).

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QTextItem>

#include <vector>

namespace zw::test {

struct PaintedText {
  QString text;
  QPointF at;  // the base line's start, in device pixels
};

class TextRecordingDevice : public QPaintDevice {
 public:
  TextRecordingDevice(int width, int height) : engine_(texts_), width_(width), height_(height) {}
  ~TextRecordingDevice() override = default;

  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<PaintedText>& Texts() const { return texts_; }
  bool Has(const QString& text) const {
    for (const PaintedText& t : texts_)
      if (t.text == text) return true;
    return false;
  }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return width_;
      case PdmHeight: return height_;
      case PdmWidthMM: return width_ * 254 / 960;
      case PdmHeightMM: return height_ * 254 / 960;
      case PdmNumColors: return 0x7FFFFFFF;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(std::vector<PaintedText>& texts) : QPaintEngine(AllFeatures), texts_(texts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& changed) override {
      if (changed.state() & DirtyTransform) transform_ = changed.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
      texts_.push_back({item.text(), transform_.map(p)});
    }
    Type type() const override { return User; }

   private:
    std::vector<PaintedText>& texts_;
    QTransform transform_;
  };

  std::vector<PaintedText> texts_;
  mutable Engine engine_;
  int width_, height_;
};

}  // namespace zw::test
