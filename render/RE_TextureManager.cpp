/*
 * Turns texture names into shared Direct3D 9 textures and keeps them in one list. A load request
 * becomes an upper-case key; a node already holding that key is handed back, otherwise a new node
 * joins the list and reads its file as a picture or a video. MarkForReload only raises a flag, and
 * GetD3DTexture does the reload when the texture is next asked for. Nodes and manager point at
 * each other, so a node freed alone leaves the list, while the manager detaches its nodes before
 * freeing them.
 */
#include "render/RE_TextureManager.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "platform/PL_Files.h"
#include "platform/PL_Text.h"
#include "platform/d3d9/D3DX_Texture.h"
#include "render/RE_D3D.h"

TextureManagerClass* gTextureManager = nullptr;

namespace {

VideoRendererFactory gVideoRendererFactory = nullptr;

// Only the last component of a path decides whether it names an extension,
// so a data folder with "." in its name still gets the search.
bool fileNameHasDot(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.find('.', start) != std::string::npos;
}

// True when the first ".AVI" of the text ends it.
bool endsWithFirstAvi(const std::string& text) {
  // The search is case-sensitive and stops at the first match: "A.AVI" gives 1 + 4 against a size
  // of 5 and passes, "A.AVI.AVI" gives 5 against 9 and fails.
  const size_t avi = text.find(".AVI");
  return avi != std::string::npos && avi + 4 == text.size();
}

}  // namespace

void RE_SetVideoRendererFactory(VideoRendererFactory factory) {
  gVideoRendererFactory = factory;
}

void RE_CreateTextureManager() {
  // Does nothing while a manager exists; once that manager's Free has cleared the global, a call
  // makes a new one.
  if (!gTextureManager) gTextureManager = new TextureManagerClass();
}

// ---------------------------------------------------------------------------

TextureNodeClass::TextureNodeClass(TextureManagerClass* manager, IDirect3DTexture9* texture, const std::string& name)
    : manager_(manager), name_(name) {
  SetTexture(texture);
  MarkForReload();
}

void TextureNodeClass::releaseTexture() {
  if (texture_) texture_->Release();
  texture_ = nullptr;
}

void TextureNodeClass::GetD3DTexture(IDirect3DTexture9*& texture) {
  // reloadPending_ starts true, so even a node without a file passes through Reload once, which
  // clears the flag and leaves its texture alone.
  if (reloadPending_) Reload();
  texture = texture_;
}

void TextureNodeClass::SetTexture(IDirect3DTexture9* texture) {
  // Without this return, setting the texture already held could drop its last reference before
  // AddRef runs.
  if (texture == texture_) return;
  releaseTexture();
  texture_ = texture;
  if (!texture_) return;
  texture_->AddRef();
  IDirect3DSurface9* surface = nullptr;
  CheckResult(texture_->GetSurfaceLevel(0, &surface), "TextureNodeClass.SetTexture: _tex.GetSurfaceLevel(0,surf)",
              "mhl");
  if (!surface) return;
  surface->GetDesc(&surfaceDesc_);
  surface->Release();
}

void TextureNodeClass::CreateFromFile(const std::string& key, bool mipMaps, D3DFORMAT format,
                                      const std::string& requestedName, const std::string& path) {
  name_ = key;
  requestedName_ = requestedName;
  mipMaps_ = mipMaps;
  std::string file = path;
  // Each suffix is appended to file itself, so later tests start from the extended name: once HULL
  // has become HULL.DDS, the next test looks for HULL.DDS.jpg.
  if (!fileNameHasDot(file)) {
    if (platform::FileExists(file + ".dds")) {
      file += ".DDS";
      format = D3DFMT_UNKNOWN;  // a DDS file keeps its own format
    }
    if (platform::FileExists(file + ".jpg")) file += ".JPG";
    if (platform::FileExists(file + ".bmp")) file += ".BMP";
    if (platform::FileExists(file + ".avi")) file += ".AVI";
  }
  if (!platform::FileExists(file)) {
    WriteErrLog("TEXTURE NOT FOUND: " + file);
    // The checker's path ends up in fileName_, so a later Reload loads the checker again and does
    // not look for the wanted file.
    file = gDataPath + "Textures/general\\checker.bmp";
  }
  mipLevels_ = mipMaps ? 0 : 1;
  fileName_ = file;

  if (platform::FileExists(file) && endsWithFirstAvi(file)) {
    if (!gVideoRendererFactory) {
      ReportError("TextureNodeClass.CreateFromFile: no video renderer for " + file, "mhl");
      return;
    }
    video_ = gVideoRendererFactory(gD3D, gD3DDevice);
    video_->Load(platform::Utf8ToUtf16(file));
    video_->SetLoop(true);
    video_->Play();
    IDirect3DTexture9* videoTexture = nullptr;
    video_->GetTexture(videoTexture);
    SetTexture(videoTexture);
    if (videoTexture) videoTexture->Release();  // SetTexture holds its own reference
    mipLevels_ = 1;
    return;
  }

  UINT width = 0;
  UINT height = 0;
  // Zero width and height leave the size to D3DX, which takes it from the file. A positive divider
  // uses whole-number division: 512 by 256 with divider 4 asks for 128 by 64.
  if (divider_ > 0) {
    D3DXIMAGE_INFO info{};
    CheckResult(D3DXGetImageInfoFromFile(file.c_str(), &info), "D3DXGetImageInfoFromFile", "mhl");
    width = info.Width / static_cast<UINT>(divider_);
    height = info.Height / static_cast<UINT>(divider_);
  }
  if ((format == D3DFMT_R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5) &&
      UpperCase(file).find("/FX/") == std::string::npos)
    format = D3DFMT_DXT1;

  // D3DX writes its new pointer straight into texture_, so the old reference has to be given up
  // first or it would leak.
  releaseTexture();
  CheckResult(D3DXCreateTextureFromFileEx(gD3DDevice, file.c_str(), width, height, mipLevels_, 0, format,
                                          D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture_),
              "Failed TextureNodeClass.CreateFromFile: d3dxCreateTextureFromFile(" + file + "): ", "mhl");
  if (texture_) texture_->GetLevelDesc(0, &surfaceDesc_);
  reloadPending_ = false;
}

void TextureNodeClass::Reload() {
  reloadPending_ = false;
  // Nodes without a file and videos keep their texture. The flag is already down, so GetD3DTexture
  // does not come back here until the next mark.
  if (fileName_.empty() || endsWithFirstAvi(UpperCase(fileName_))) return;
  releaseTexture();
  // The format of the current texture goes back in, so one stored as DXT1 stays DXT1.
  CreateFromFile(UpperCase(name_), mipMaps_, surfaceDesc_.Format, requestedName_, UpperCase(fileName_));
}

void TextureNodeClass::MarkForReload() {
  if (texture_ && !name_.empty()) reloadPending_ = true;
}

void TextureNodeClass::Free() {
  releaseTexture();
  if (manager_) manager_->RemoveNode(this);
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------

TextureManagerClass::TextureManagerClass() {
  textures_.push_back(new TextureNodeClass(this, nullptr, ""));
}

void TextureManagerClass::LoadTexture(const std::string& name, D3DFORMAT format, IZkTexture*& texture, bool mipMaps) {
  LoadTextureEx(name, 1, texture, mipMaps, format);
}

void TextureManagerClass::LoadTextureEx(const std::string& name, int32_t divider, IZkTexture*& texture, bool mipMaps,
                                        D3DFORMAT format) {
  texture = nullptr;
  std::string relative = UpperCase(BackslashToSlash(name));
  const size_t folder = relative.find("TEXTURES/");
  // Anything up to and including the folder name is cut: "DATA/TEXTURES/SHIPS/HULL" has it at 5,
  // so the text from 14 on, "SHIPS/HULL", remains.
  if (folder != std::string::npos) relative = relative.substr(folder + 9);
  const std::string path = gDataPath + "TEXTURES/" + relative;
  const std::string key = UpperCase(path);
  for (TextureNodeClass* node : textures_) {
    std::string nodeName;
    node->GetName(nodeName);
    // On a hit the divider, format and mipMaps of this call are ignored; the first load decided
    // them. Keys hold the name as asked for, so HULL and HULL.DDS get separate nodes.
    if (nodeName == key) {
      texture = node;
      return;
    }
  }
  auto* node = new TextureNodeClass(this, nullptr, "");
  node->SetDivider(divider);
  textures_.push_back(node);
  node->CreateFromFile(key, mipMaps, format, name, path);
  texture = node;
}

void TextureManagerClass::AddTexture(const std::string& name, IDirect3DTexture9* d3dTexture, IZkTexture*& texture) {
  // No check for duplicates is made, and the name is stored unchanged. The node takes its own
  // reference, so the caller still releases the one it holds.
  auto* node = new TextureNodeClass(this, d3dTexture, name);
  textures_.push_back(node);
  texture = node;
}

bool TextureManagerClass::RE_FindTextureByFileName(const std::string& name, IZkTexture*& texture) {
  texture = nullptr;
  for (TextureNodeClass* node : textures_) {
    if (!node) {
      ReportError("TextureManagerClass.RE_FindTextureByFileName: tnode = nil", "mhl");
      return false;
    }
    std::string requested;
    node->GetRequestedName(requested);
    if (SameTextIgnoreCase(requested, name)) {
      texture = node;
      return true;
    }
  }
  // A miss writes every requested name to the log, so frequent searches for absent names are
  // costly.
  WriteLog("--------------------------begin texes[]--------------------------");
  WriteLog("try to find \"" + name + "\" in: ");
  for (TextureNodeClass* node : textures_) {
    std::string requested;
    node->GetRequestedName(requested);
    WriteLog(requested);
  }
  WriteLog("--------------------------end texes[]--------------------------");
  return false;
}

void TextureManagerClass::RE_ReloadTexture(const std::string& name) {
  IZkTexture* texture = nullptr;
  if (!RE_FindTextureByFileName(name, texture)) {
    ReportError("TextureManagerClass.RE_ReloadTexture: tex not found: " + name, "mhl");
    return;
  }
  texture->Reload();
}

void TextureManagerClass::MarkAllForReload() {
  RE_ClearTextureCache();
  // Entry 0 is the default texture and has no file to read, so the loop starts at 1.
  for (size_t i = 1; i < textures_.size(); ++i) textures_[i]->MarkForReload();
}

void TextureManagerClass::RemoveNode(TextureNodeClass* node) {
  std::erase(textures_, node);
}

void TextureManagerClass::Free() {
  std::vector<TextureNodeClass*> nodes;
  // The list is emptied before any node is freed, and Detach keeps each node's Free from calling
  // RemoveNode on this manager.
  nodes.swap(textures_);
  for (TextureNodeClass* node : nodes) {
    node->Detach();
    node->Free();
  }
  if (gTextureManager == this) gTextureManager = nullptr;
  TEngineObject::Free();
}
