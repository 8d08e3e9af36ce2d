#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "ui/core/Geometry.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"

typedef struct _cairo cairo_t;

namespace ui {

class CALayer;
using CALayerPtr = std::shared_ptr<CALayer>;

// Draws a layer's content; a view is the delegate of its own layer.
class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;
    // `rect` is the layer's bounds; the context is in the layer's bounds space.
    virtual void drawLayer(CALayer& layer, cairo_t* cr) = 0;
    // Whether the layer's owner can show now (a view in a window with no
    // hidden ancestor): changes to a layer that cannot show ask for no frame.
    virtual bool layerCanShow() const { return true; }
};

// A rectangle that draws: background, corner radius, border, shadow,
// opacity, contents image, and sublayers in order. Geometry: `position` is
// the centre in the superlayer's bounds space (the anchor point is fixed at
// the middle), `bounds` the layer's own space, `transform` applied about the
// centre. Changing anything that shows marks the drawing stale (see
// displayGeneration()).
class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    static CALayerPtr layer() { return std::make_shared<CALayer>(); }
    CALayer() = default;
    virtual ~CALayer();
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    // Geometry.
    CGRect frame() const;
    void setFrame(const CGRect& frame);
    const CGRect& bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds);
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position);
    const CGAffineTransform& affineTransform() const { return transform_; }
    void setAffineTransform(const CGAffineTransform& t);

    // Looks.
    const UIColorPtr& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(UIColorPtr color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    const UIColorPtr& borderColor() const { return borderColor_; }
    void setBorderColor(UIColorPtr color);
    const UIColorPtr& shadowColor() const { return shadowColor_; }
    void setShadowColor(UIColorPtr color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize o);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    float opacity() const { return opacity_; }
    void setOpacity(float o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    const UIImagePtr& contents() const { return contents_; }
    void setContents(UIImagePtr image);
    // Drawn between `contents` and the sublayers; off by default.
    void setNeedsDisplay();

    // Tree. Sublayers draw in order, after the layer's own content.
    CALayer* superlayer() const { return superlayer_; }
    const std::vector<CALayerPtr>& sublayers() const { return sublayers_; }
    void addSublayer(CALayerPtr layer);
    // index past the end appends.
    void insertSublayer(CALayerPtr layer, std::size_t index);
    void insertSublayerBelow(CALayerPtr layer, const CALayer* sibling);
    void insertSublayerAbove(CALayerPtr layer, const CALayer* sibling);
    void removeFromSuperlayer();

    // Values stored by key, for code that tags layers.
    void setValueForKey(const std::string& key, ns::Value value);
    std::optional<ns::Value> valueForKey(std::string_view key) const;

    CALayerDelegate* delegate() const { return delegate_; }
    void setDelegate(CALayerDelegate* d) { delegate_ = d; }

    // Draws the layer's own content (not background/border); overridden by
    // layer kinds that paint (gradients). The default asks the delegate.
    virtual void drawInContext(cairo_t* cr);
    // Whether drawInContext paints anything, so the renderer can skip it.
    virtual bool drawsContent() const { return delegate_ != nullptr; }

    // For the renderer's damage tracking: a number unique to this layer for
    // the process's life, and one that moves whenever the layer's own looks
    // or size change (where it stands is not part of it: the renderer sees
    // moves itself).
    std::uint64_t layerId() const { return id_; }
    std::uint64_t contentVersion() const { return version_; }
    // Whether a change to this layer can show: none of it and its
    // superlayers hidden, and the owner in a window (see CALayerDelegate).
    bool canShow() const;

protected:
    // Marks the drawing stale.
    void changed();
    // Marks the layer's place (position, transform) changed, not its looks.
    void moved();

private:
    CGRect bounds_;
    CGPoint position_;
    CGAffineTransform transform_;
    UIColorPtr backgroundColor_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    UIColorPtr borderColor_;
    UIColorPtr shadowColor_;
    double shadowOpacity_ = 0;
    CGSize shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    float opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    UIImagePtr contents_;
    CALayer* superlayer_ = nullptr;
    std::vector<CALayerPtr> sublayers_;
    std::map<std::string, ns::Value, std::less<>> values_;
    CALayerDelegate* delegate_ = nullptr;
    std::uint64_t id_ = nextId();
    std::uint64_t version_ = 1;
    static std::uint64_t nextId();
};

enum class CAGradientLayerType { Axial, Radial };

// A layer filled with a gradient. Axial: from startPoint to endPoint in unit
// coordinates of the bounds ((0,0) top left). Radial: centred at startPoint,
// reaching the end colour at endPoint (its distance on each axis gives the
// ellipse's radii).
class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }

    const std::vector<UIColorPtr>& colors() const { return colors_; }
    void setColors(std::vector<UIColorPtr> colors);
    // Stops in 0..1, one per colour; evenly spread when empty.
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    CGPoint startPoint() const { return start_; }
    void setStartPoint(CGPoint p);
    CGPoint endPoint() const { return end_; }
    void setEndPoint(CGPoint p);
    CAGradientLayerType type() const { return type_; }
    void setType(CAGradientLayerType t);

    void drawInContext(cairo_t* cr) override;
    bool drawsContent() const override { return !colors_.empty(); }

private:
    std::vector<UIColorPtr> colors_;
    std::vector<double> locations_;
    CGPoint start_{0.5, 0};
    CGPoint end_{0.5, 1};
    CAGradientLayerType type_ = CAGradientLayerType::Axial;
};

// A counter that moves whenever anything visible changes in any view or
// layer; a host redraws only when it differs from the frame it last drew.
std::uint64_t displayGeneration();
// Moves the counter; `canShow` false for a change nobody can see (a hidden
// view, one outside any window), which then asks for no frame.
void noteDisplayChange(bool canShow = true);
// Called after every noteDisplayChange that can show (the window host
// schedules a frame from it, so an idle window needs no polling); null
// removes it.
void setDisplayChangeObserver(void (*observer)());
// How many changes that can show asked for a frame so far (tests: a window
// at rest asks for none).
std::uint64_t displayRequestCount();

}  // namespace ui
