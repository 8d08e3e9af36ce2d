#pragma once

// Parsing and drawing an SVG document with the SVG library, shared by the
// program's own drawings (UIImage) and the picture worker's documents from
// outside. Of the tree's libraries the worker links only the weighing of
// outside pictures (vantuo_picture_weighing), none of the toolkit that
// holds UIImage, so this stays header-only.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstddef>

namespace ui {

// The document in `data`, parsed; nullptr when the bytes are none. The
// caller drops it with g_object_unref.
inline RsvgHandle* svgOpen(const unsigned char* data, std::size_t size) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data, size, &error);
    if (error) g_error_free(error);
    return handle;
}

// The document drawn to fill a new surface of w x h pixels; nullptr when it
// could not be drawn. The caller destroys the surface.
inline cairo_surface_t* svgDraw(RsvgHandle* handle, int w, int h) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(w), double(h)};
    GError* error = nullptr;
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    if (ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
}

}  // namespace ui
