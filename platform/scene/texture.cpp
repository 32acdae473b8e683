/*
 * Turns pictures into GL textures and keeps a list of those loaded, so that a later request with
 * the same name and flags can share one. A load first adds the flags of matching name filters,
 * looks in the list, and only then decodes, converts to RGBA, uploads frame by frame and registers
 * the result. Cube maps follow a path of their own, and blank textures from CreateTexture are not
 * registered. Uploads and deletions need a current GL context, and the filter and texture lists
 * carry no lock, so calls belong on the thread that owns that context.
 */
#include <GL/glew.h>

#include <QFileInfo>
#include <algorithm>

#include "platform/scene/internal.h"
#include "platform/system/files.h"

namespace plat {

using scene_internal::ContextCurrent;

namespace {

struct Filter {
  QString text;
  int flags;
};

std::vector<Filter>& Filters() {
  static std::vector<Filter> f;
  return f;
}

// Never destroyed: textures must not outlive the GL context at program exit.
std::vector<TextureRef>& Loaded() {
  // The list holds owning references, so a texture stays loaded after its users drop theirs, until
  // FreeTexture removes it.
  static auto* l = new std::vector<TextureRef>;
  return *l;
}

// Rounds up: 300 gives 512, 256 stays 256, and anything below 1 gives 1. The bound of 1 << 30
// keeps the shift from overflowing int.
int PowerOfTwo(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

void DeleteNames(Texture& t) {
  if (!t.frameNames.empty() && ContextCurrent()) {
    for (unsigned n : t.frameNames)
      if (n) glDeleteTextures(1, &n);
  }
  // The length is kept and the names become 0, so GlName still accepts the old frame numbers and a
  // second call deletes nothing twice. Without a current context this is the only step done.
  t.frameNames.assign(t.frameNames.size(), 0u);
}

// An embedded image wins over a file of the same name. The absolute path is only recorded;
// LoadImage gets the name as it was passed.
ImageRef LoadNamedImage(const QString& name, QString* absolute) {
  if (ImageRef img = LoadEmbeddedImage(name)) {
    *absolute = name;
    return img;
  }
  *absolute = QFileInfo(LocalPath(name)).absoluteFilePath();
  return LoadImage(name);
}

using ConstImageRef = std::shared_ptr<const Image>;

// Uploads the frames of a processed RGBA copy: power-of-two sides, every level with flag 8.
// A single frame lets the copy go once the level after it is made.
void UploadFrames(Texture& t, ConstImageRef picture, int frameW, int frameH, int first, int count) {
  // Valid only while picture holds the image. The reset in the loop happens only when count is 1,
  // so no later pass reads through this reference.
  const Image& kept = *picture;
  // A frame size of zero or less means the whole picture is one frame.
  if (frameW <= 0 || frameH <= 0) frameW = kept.Width(), frameH = kept.Height();
  frameW = std::min(frameW, kept.Width());
  frameH = std::min(frameH, kept.Height());
  count = std::max(1, count);
  t.frameNames.assign(std::size_t(count), 0u);
  t.frameCount = count;
  // Frames are numbered left to right, then down. In a picture 128 wide with 32 by 32 frames,
  // across is 4, so first = 5 starts at column 1, row 1, which is pixel (32, 32).
  const int across = std::max(1, kept.Width() / frameW);
  int col = std::max(0, first) % across;
  int row = std::max(0, first) / across;
  for (int i = 0; i < count; ++i) {
    ImageRef frame = kept.Window(col * frameW, row * frameH, frameW, frameH);
    if (++col >= across) col = 0, ++row;
    // A window shares the pixels: they go with the first level made from them.
    if (count == 1) picture.reset();
    if (!frame) frame = Image::Create(frameW, frameH, PF_RGBA8888);  // past the image: transparent
    if (!frame) continue;
    int w = PowerOfTwo(frame->Width()), h = PowerOfTwo(frame->Height());
    if (w != frame->Width() || h != frame->Height()) frame = frame->Resize(w, h);
    if (!frame) continue;
    // Stored before the level loop, which shrinks w and h down to 1.
    t.width = w, t.height = h;
    const unsigned name = gl::GenTexture();
    gl::BindTexture(name);
    gl::ExpectLevels(w, h, t.flags & TX_MIPMAPPED);
    int level = 0;
    // Each side halves until both are 1: 8x2, 4x1, 2x1, 1x1. That ends with level 3, so
    // mipmapCount counts the levels after the base one and agrees with the limit ExpectLevels set.
    for (;;) {
      gl::TexImageRGBA(level, *frame);
      if (!(t.flags & TX_MIPMAPPED) || (w == 1 && h == 1)) break;
      if (w > 1) w /= 2;
      if (h > 1) h /= 2;
      if (!frame->HalveInPlace(w, h)) frame = frame->Resize(w, h);
      if (!frame) break;
      ++level;
    }
    t.mipmapCount = level;
    t.frameNames[std::size_t(i)] = name;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// `picture` is released as soon as the upload no longer needs it.
TextureRef FromImage(ConstImageRef picture, const QString& name, const QString& absolute, int flags, int frameW,
                     int frameH, int first, int count) {
  const Image& source = *picture;
  // Filters come first because they may switch on the alpha or mask handling below, and because
  // textures are listed under their filtered flags.
  flags = ApplyTextureFilters(name, flags);
  // A listed texture whose blend, scale, offset or angle differs from these values does not match,
  // and the picture is then uploaded into a new one.
  if (TextureRef same = FindLoadedTexture(name, flags, 2, 1, 1, 0, 0, 0)) return same;
  // An RGBA source that needs no processing is uploaded as it is: no copy of it is made.
  const bool derivesAlpha = (flags & TX_ALPHA) && !FormatHasAlpha(source.Format());
  ImageRef kept;
  if (source.Format() != PF_RGBA8888 || derivesAlpha || (flags & TX_MASKED)) {
    kept = source.Convert(PF_RGBA8888);
    if (!kept) return nullptr;
    if (derivesAlpha) {
      for (int y = 0; y < kept->Height(); ++y) {
        std::uint8_t* p = kept->Row(y);
        // Alpha becomes the mean of the three colours: 30, 60, 90 gives 60. The sum is taken in
        // int, so white reaches 765 and still yields 255.
        for (int x = 0; x < kept->Width(); ++x, p += 4) p[3] = std::uint8_t((p[0] + p[1] + p[2]) / 3);
      }
    }
    if (flags & TX_MASKED) kept = kept->Mask(0, 0, 0);
    if (!kept) return nullptr;
  }
  auto t = std::make_shared<Texture>();
  t->fileName = name;
  t->absoluteFileName = absolute;
  t->flags = flags;
  // The processed copy serves the upload only: GL holds the pixels, and nothing reads them back.
  ConstImageRef upload = kept ? ConstImageRef(std::move(kept)) : picture;
  // Drops this function's hold on the source. Otherwise the reset inside UploadFrames could not
  // free the pixels early.
  picture.reset();
  UploadFrames(*t, std::move(upload), frameW, frameH, first, count);
  AddLoadedTexture(t);
  return t;
}

}  // namespace

Texture::~Texture() { DeleteNames(*this); }

unsigned Texture::GlName(int frame) const {
  return frame >= 0 && std::size_t(frame) < frameNames.size() ? frameNames[std::size_t(frame)] : 0u;
}

TextureRef LoadTexture(const QString& name, int flags) { return LoadAnimTexture(name, flags, 0, 0, 0, 1); }

TextureRef LoadAnimTexture(const QString& name, int flags, int frameW, int frameH, int first, int count) {
  if (flags & TX_CUBE_MAP) return LoadCubeMap(name, flags, nullptr);
  // Checked before decoding, so a repeated load does not read the picture again. FromImage repeats
  // the check for callers that arrive with an image in hand.
  if (TextureRef same = FindLoadedTexture(name, ApplyTextureFilters(name, flags), 2, 1, 1, 0, 0, 0)) return same;
  QString absolute;
  ImageRef img = LoadNamedImage(name, &absolute);
  if (!img) return nullptr;
  return FromImage(std::move(img), name, absolute, flags, frameW, frameH, first, count);
}

TextureRef LoadTextureFromImage(const Image& image, const QString& name, int flags, int frameW, int frameH, int first,
                                int count) {
  if (flags & TX_CUBE_MAP) return nullptr;
  // The caller keeps the image: a reference that owns nothing.
  return FromImage(ConstImageRef(ConstImageRef(), &image), name, name, flags, frameW, frameH, first, count);
}

TextureRef LoadTextureTakingImage(ImageRef image, const QString& name, int flags, int frameW, int frameH, int first,
                                  int count) {
  if (!image || (flags & TX_CUBE_MAP)) return nullptr;
  return FromImage(std::move(image), name, name, flags, frameW, frameH, first, count);
}

TextureRef CreateTexture(int width, int height, int flags, int frames) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
  frames = std::clamp(frames, 1, 1024);
  auto t = std::make_shared<Texture>();
  t->flags = flags;
  t->frameCount = frames;
  t->width = PowerOfTwo(width);
  t->height = PowerOfTwo(height);
  t->frameNames.assign(std::size_t(frames), 0u);
  // One zeroed buffer the size of level 0 serves all levels and frames, since smaller levels read
  // only its beginning.
  const std::vector<std::uint8_t> black(std::size_t(t->width) * t->height * 4, 0);
  for (int i = 0; i < frames; ++i) {
    const unsigned name = gl::GenTexture();
    gl::BindTexture(name);
    gl::ExpectLevels(t->width, t->height, flags & TX_MIPMAPPED);
    // TexImageRGBA leaves the row length of its last image behind. With that still set, GL would
    // step through this buffer by the wrong stride and could read past its end.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    int w = t->width, h = t->height, level = 0;
    for (;;) {
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
      if (!(flags & TX_MIPMAPPED) || (w == 1 && h == 1)) break;
      w = std::max(1, w / 2), h = std::max(1, h / 2);
      ++level;
    }
    t->mipmapCount = level;
    t->frameNames[std::size_t(i)] = name;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

TextureRef LoadCubeMap(const QString& name, int flags, const TextureRef& texture) {
  QString absolute;
  ImageRef img = LoadNamedImage(name, &absolute);
  if (!img) return nullptr;
  const int side = img->Height();
  // The picture must hold six square faces side by side, each as wide as the picture is high: at
  // least 384x64 for faces of 64.
  if (side <= 0 || img->Width() < side * 6) return nullptr;
  ImageRef rgba = img->Convert(PF_RGBA8888);
  if (!rgba) return nullptr;
  TextureRef t = texture ? texture : std::make_shared<Texture>();
  // Every check that can return null comes before this, so a failed reload leaves the texture
  // passed in as it was.
  DeleteNames(*t);
  t->fileName = name;
  t->absoluteFileName = absolute;
  t->flags = flags;
  t->frameCount = 1;
  t->width = t->height = side;
  t->mipmapCount = 0;
  t->MarkCubeMap();
  unsigned gname = 0;
  glGenTextures(1, &gname);
  glBindTexture(GL_TEXTURE_CUBE_MAP, gname);
  // Each face is a window into the wide strip, so its rows lie a full strip pitch apart, not one
  // face width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->Pitch() / 4);
  for (int face = 0; face < 6; ++face) {
    ImageRef f = rgba->Window(face * side, 0, side, side);
    if (f)
      glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   f->Pixels());
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  t->frameNames.assign(1, gname);
  // A texture passed in for reloading may already be listed; the search avoids a second entry.
  if (std::find(Loaded().begin(), Loaded().end(), t) == Loaded().end()) AddLoadedTexture(t);
  return t;
}

void FreeTexture(const TextureRef& texture) {
  if (!texture) return;
  // The GL names go at once, even if others still hold the texture; for them GlName returns 0 from
  // then on.
  DeleteNames(*texture);
  auto& l = Loaded();
  l.erase(std::remove(l.begin(), l.end(), texture), l.end());
}

void ClearTextureFilters() { Filters().clear(); }

bool scene_internal::HasTextureFilter(const QString& text, int flags) {
  for (const Filter& f : Filters())
    if (f.text == text && f.flags == flags) return true;
  return false;
}

void AddTextureFilter(const QString& text, int flags) { Filters().push_back({text, flags}); }

// Matches by substring and only ever adds flags: with a filter "tree" of flags 4, "oldtree.png"
// loaded with flags 1 ends up with 5. Applying the filters twice changes nothing.
int ApplyTextureFilters(const QString& name, int flags) {
  for (const Filter& f : Filters())
    if (name.contains(f.text)) flags |= f.flags;
  return flags;
}

// Floats are compared exactly, and the earliest listed match wins.
TextureRef FindLoadedTexture(const QString& name, int flags, int blend, float scaleU, float scaleV, float offsetU,
                             float offsetV, float angle) {
  for (const TextureRef& t : Loaded())
    if (t->fileName == name && t->flags == flags && t->blend == blend && t->ScaleU() == scaleU &&
        t->ScaleV() == scaleV && t->OffsetU() == offsetU && t->OffsetV() == offsetV && t->Angle() == angle)
      return t;
  return nullptr;
}

void AddLoadedTexture(const TextureRef& texture) {
  if (texture) Loaded().push_back(texture);
}

const std::vector<TextureRef>& LoadedTextures() { return Loaded(); }

void Brush::SetTexture(const TextureRef& texture, int frame, int index) {
  if (index < 0 || index >= kSlots) return;
  textures_[std::size_t(index)] = texture;
  frames_[std::size_t(index)] = frame;
  // Highest slot used plus one, not a tally: setting only slot 3 makes it at least 4, with empty
  // slots possible below. Setting a null texture does not lower it.
  textureCount = std::max(textureCount, index + 1);
}

TextureRef Brush::GetTexture(int index) const {
  return index >= 0 && index < kSlots ? textures_[std::size_t(index)] : nullptr;
}

int Brush::TextureFrame(int index) const { return index >= 0 && index < kSlots ? frames_[std::size_t(index)] : 0; }

BrushRef CreateBrush() { return std::make_shared<Brush>(); }

namespace gl {

unsigned GenTexture() {
  GLuint n = 0;
  glGenTextures(1, &n);
  return n;
}

void BindTexture(unsigned name) { glBindTexture(GL_TEXTURE_2D, name); }

// Acts on the texture bound at the time, so bind first. A mipmapped 64x16 texture gets last level
// 6 (32, 16, 8, 4, 2, 1); without mipmaps the limit is 0, so GL does not wait for levels that are
// not supplied.
void ExpectLevels(int width, int height, bool mipmapped) {
  int last = 0;
  for (int side = std::max(width, height); mipmapped && side > 1; side /= 2) ++last;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, last);
}

void TexImageRGBA(int level, const Image& image) {
  // Keeps the converted copy alive until glTexImage2D has read it.
  ImageRef converted;
  const Image* img = &image;
  if (image.Format() != PF_RGBA8888) {
    converted = image.Convert(PF_RGBA8888);
    if (!converted) return;
    img = converted.get();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts row length in pixels, hence the division by 4: a pitch of 1024 bytes is 256 pixels,
  // even for a window only 64 wide.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, img->Pitch() / 4);
  glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, img->Width(), img->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               img->Pixels());
}

}  // namespace gl

}  // namespace plat
