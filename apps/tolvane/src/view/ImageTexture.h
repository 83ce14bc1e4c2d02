#pragma once
// CImageTexture: a picture file as an OpenGL texture, drawn on a flat strip of
// the 3-D scene. The picture is copied bottom row first into the smallest
// power-of-two texture that holds it (unused texels 0); only its part of the
// texture is mapped onto the strip. A missing or unreadable file, or a side
// larger than the GL allows, is logged and leaves texture 0 (nothing drawn).
// Loading and drawing need the view's GL context current.

#include <cstdint>

#include <wx/string.h>

#include "tv/Primitives.h"

class wxImage;

class CImageTexture {
public:
  CImageTexture() = default;
  explicit CImageTexture(const wxString& path);
  ~CImageTexture();
  CImageTexture(const CImageTexture&) = delete;
  CImageTexture& operator=(const CImageTexture&) = delete;

  void Load(const wxString& path);
  uint32_t GetTexture() const { return texture_; }
  int GetImageWidth() const { return imageWidth_; }
  int GetImageHeight() const { return imageHeight_; }
  int GetTextureWidth() const { return textureWidth_; }
  int GetTextureHeight() const { return textureHeight_; }
  float GetMaxS() const { return maxS_; }
  float GetMaxT() const { return maxT_; }

  // The picture on the strip from p1 (its bottom edge) to p2 (its top edge),
  // width wide, in the plane of a and b. Lighting is left off.
  void Draw(const Point& p1, const Point& p2, double width, const Point& a, const Point& b) const;

private:
  uint32_t texture_ = 0;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  float maxS_ = 0;
  float maxT_ = 0;
};

// The texture name, 0 on failure; the sizes are set only on success.
uint32_t makeTextureFromFile(const wxString& path, int& imageWidth, int& imageHeight,
                             int& textureWidth, int& textureHeight);
uint32_t uploadImageTexture(const wxImage& image, int& imageWidth, int& imageHeight,
                            int& textureWidth, int& textureHeight);
// The smallest power of two not below n (n >= 1).
int textureSide(int n);
