/*
 * Reads a picture file into a GL texture and draws it as one blended quad in the scene. Load runs
 * the chain from file to wxImage to padded texture, then works out which fraction of the texture
 * the picture fills; Draw uses those fractions as its largest texture coordinates. A failure at
 * any stage gives texture name 0, which Draw takes as nothing to draw.
 */
#include "view/ImageTexture.h"

#include <GL/gl.h>
#include <spdlog/spdlog.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include <vector>

#include "AppFolders.h"
#include "view/GLEngine.h"

#ifndef GL_CLAMP
#define GL_CLAMP 0x2900
#endif

CImageTexture::CImageTexture(const wxString& path) { Load(path); }

CImageTexture::~CImageTexture() {
  if (texture_) glDeleteTextures(1, &texture_);
}

void CImageTexture::Load(const wxString& path) {
  // The old texture and its sizes go first, so a failed load leaves the object empty and not
  // showing the previous picture.
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
  imageWidth_ = imageHeight_ = textureWidth_ = textureHeight_ = 0;
  maxS_ = maxT_ = 0;
  texture_ = makeTextureFromFile(path, imageWidth_, imageHeight_, textureWidth_, textureHeight_);
  if (!texture_) return;
  // A picture 300 wide sits in a texture 512 wide, so maxS_ is 300 / 512 = 0.586 and the padding
  // beyond it is not mapped.
  maxS_ = static_cast<float>(imageWidth_) / static_cast<float>(textureWidth_);
  maxT_ = static_cast<float>(imageHeight_) / static_cast<float>(textureHeight_);
}

void CImageTexture::Draw(const Point& p1, const Point& p2, double width, const Point& a,
                         const Point& b) const {
  if (!texture_) return;
  // The half-width offset is at right angles to both the strip and the plane's normal. With a
  // along x, b along y, a strip running along +y and a width of 4, n is +z and o is (2, 0, 0). A
  // strip of no length has no direction and is not drawn.
  Point n = a.Cross(b);
  n.TryMakeUnit();
  Point d = p2 - p1;
  if (!d.TryMakeUnit()) return;
  Point o = d.Cross(n);
  o.TryMakeUnit();
  o = o * (width / 2);

  if (CGLEngine* engine = getGLEngine()) engine->EnableLighting(false);
  else glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const Point corners[4] = {p1 + o, p1 - o, p2 - o, p2 + o};
  const float s[4] = {0, maxS_, maxS_, 0};
  const float t[4] = {0, 0, maxT_, maxT_};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    glTexCoord2f(s[i], t[i]);
    glVertex3f(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y),
               static_cast<float>(corners[i].z));
  }
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

int textureSide(int n) {
  // Doubles from 1, so 300 gives 512, 256 stays 256, and 1 gives 1.
  int side = 1;
  while (side < n) side *= 2;
  return side;
}

uint32_t makeTextureFromFile(const wxString& path, int& imageWidth, int& imageHeight,
                             int& textureWidth, int& textureHeight) {
  static const bool handlersReady = [] {
    wxInitAllImageHandlers();
    return true;
  }();
  (void)handlersReady;
  if (!wxFileName::FileExists(path)) {
    spdlog::error("Picture for a texture not found: {}", path.utf8_string());
    return 0;
  }
  wxImage image;
  {
    // Silences wxWidgets' own messages in this block only; the failure is logged once, below.
    wxLogNull quiet;
    image.LoadFile(path, wxBITMAP_TYPE_ANY);
  }
  if (!image.IsOk()) {
    spdlog::error("Picture for a texture could not be read: {}", path.utf8_string());
    return 0;
  }
  return uploadImageTexture(image, imageWidth, imageHeight, textureWidth, textureHeight);
}

uint32_t uploadImageTexture(const wxImage& image, int& imageWidth, int& imageHeight,
                            int& textureWidth, int& textureHeight) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w <= 0 || h <= 0) return 0;
  const int texW = textureSide(w), texH = textureSide(h);
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  // The padded side is what counts: a picture 1100 wide needs 2048. If the query yields nothing,
  // maxSide stays 0 and the picture is refused.
  if (maxSide <= 0 || texW > maxSide || texH > maxSide) {
    spdlog::error("Picture of {} x {} is too large for a texture (at most {} a side)", w, h, maxSide);
    return 0;
  }
  const bool alpha = image.HasAlpha();
  const int channels = alpha ? 4 : 3;
  std::vector<unsigned char> texels(static_cast<size_t>(texW) * texH * channels, 0);
  const unsigned char* rgb = image.GetData();
  const unsigned char* a = alpha ? image.GetAlpha() : nullptr;
  for (int k = 0; k < h; ++k) {
    // wxImage stores the top row first, while GL puts the first row at t = 0. With h = 3, k = 0
    // copies row 2.
    const size_t source = static_cast<size_t>(h - 1 - k) * w;  // bottom row first
    unsigned char* row = &texels[static_cast<size_t>(k) * texW * channels];
    for (int l = 0; l < w; ++l) {
      unsigned char* texel = row + static_cast<size_t>(l) * channels;
      const unsigned char* pixel = rgb + (source + l) * 3;
      texel[0] = pixel[0];
      texel[1] = pixel[1];
      texel[2] = pixel[2];
      if (alpha) texel[3] = a[source + l];
    }
  }

  GLuint name = 0;
  glGenTextures(1, &name);
  if (!name) return 0;
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are packed without gaps. The default alignment of 4 would misread an RGB texture 2 texels
  // wide, whose rows take 6 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, texW, texH, 0, alpha ? GL_RGBA : GL_RGB,
               GL_UNSIGNED_BYTE, texels.data());
  // The default minifying filter expects mipmaps; none are made here, so without this line the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  imageWidth = w;
  imageHeight = h;
  textureWidth = texW;
  textureHeight = texH;
  return name;
}
