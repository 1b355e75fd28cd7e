/*
 * Plays a clip through a texture library loaded at run time and shows its frames on a screen quad.
 * The constructor binds the library and makes the quad and its texture node; Load then opens a
 * clip and fetches the media interfaces, without which Play does nothing. SetRect passes the
 * library's frame texture to the node and places the quad's corners, and Render draws it. From
 * Play on, the object is registered with the updater, whose Tick compares position and stop time
 * and either restarts the clip or raises the end event.
 */
#include "render/RE_VideoRenderer.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_events.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Text.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"
#include "velotex/IZkTextureRenderer.h"

namespace {

constexpr int32_t kQuadTechnique = 60;
constexpr uint64_t kQuadStates = RS_ZENABLE_OFF | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_SCREEN;
constexpr D3DCOLOR kQuadColour = 0x80FFFFFF;
constexpr double kEndMargin = 0.0001;  // seconds

}  // namespace

VideoRendererClass::VideoRendererClass(IDirect3D9* d3d, IDirect3DDevice9* device) {
  initTextureRenderer(d3d, device);
}

void VideoRendererClass::initTextureRenderer(IDirect3D9*, IDirect3DDevice9*) {
  const std::string where = "VideoRendererClass.InitTextureRenderer: ";
  std::string error;
  void* library = platform::LoadProgramLibrary(kVelotexLibraryName, error);
  // Each early return below leaves texRen_ and quad_ null; Load, Render, SetRect and GetTexture
  // test for that.
  if (!library) {
    WriteLog(where + error);
    ReportError(where + "LoadLibrary(" + kVelotexLibraryName + ")", "mhl");
    return;
  }
  auto create = reinterpret_cast<ZkCreateTexRenProc>(platform::GetLibraryExport(library, kVelotexExportName, error));
  if (!create) {
    WriteLog(where + error);
    ReportError(where + "GetProcAddress(hinst," + kVelotexExportName + ")", "mhl");
    return;
  }
  texRen_ = create();
  if (!texRen_) {
    ReportError(where + "TexRen.Init", "mhl");
    return;
  }
  texRen_->AddRef();
  // The engine's own objects, whatever the caller passed.
  CheckResult(texRen_->Init(gD3D, gD3DDevice), where + "TexRen.Init", "mhl");
  quad_ = createQuad();
  if (gTextureManager) {
    // The name is built from this object, so that several renderers do not share one texture
    // entry.
    gTextureManager->AddTexture(ObjToHex(this) + ".avi", nullptr, texture_);
    quad_->GetMaterial(0)->SetTexture(0, texture_);
    LinkSubscriber(texture_);  // the manager may free its textures first, at shutdown
  } else {
    WriteLog(where + "no texture manager: the quad has no texture");
  }
}

TRenderObject* VideoRendererClass::createQuad() {
  TRenderObject* quad =
      TRenderObject::CreateWithLayout(D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY, 0, RO_SCREENQUAD, 0, kQuadStates, 0);
  ROMaterialClass* subset = quad->GetMaterial(0);
  // A new technique rebuilds the stages: it goes first.
  if (subset->GetTexturingTechnique() != kQuadTechnique) subset->SetTexturingTechnique(kQuadTechnique);
  TexturePropertiesClass* stage = subset->GetTextureProp(0);
  stage->SetMipBias(-20.0f);
  stage->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  subset->SetDoubleSided();
  quad->SetName(name_);
  subset->SetPrimitiveCount(2);
  return quad;
}

void VideoRendererClass::Load(const std::u16string& fileName) {
  const std::string file = platform::Utf16ToUtf8(fileName);
  // Checked before anything changes, so a missing file leaves the earlier clip and name in place.
  if (!platform::FileExists(file)) {
    ReportError("VideoRendererClass.Load: not FileExists(" + file + ")", "mhl");
    return;
  }
  name_ = file;
  if (quad_) quad_->SetName(name_);
  if (!texRen_) {
    ReportError("VideoRendererClass.Load: TexRen.Load AV " + file, "mhl");
    return;
  }
  CheckResult(texRen_->Load(reinterpret_cast<LPCWSTR>(fileName.c_str())),
              "VideoRendererClass.Load: TexRen.Load(" + file + ")", "mhl");
  // mediaControl_ is replaced only after this call. On a first load it is still null, and Stop
  // merely ends the updates.
  Stop();
  mediaControl_ = texRen_->GetMediaControl();
  mediaPosition_ = texRen_->GetMediaPosition();
  mediaEvent_ = texRen_->GetMediaEvent();
  mediaSeeking_ = texRen_->GetMediaSeeking();
  if (mediaSeeking_) {
    // The last format the clip accepts stays in force.
    for (const GUID* format :
         {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_FRAME, &TIME_FORMAT_BYTE, &TIME_FORMAT_FIELD, &TIME_FORMAT_NONE})
      setTimeFormat(*format);
  }
  if (FAILED(texRen_->Render())) {
    ReportError("VideoRendererClass.Load: TexRen.Render AV (possible invalid video res)", "mhl");
    return;
  }
  // Now acts on the new clip: if Render left it running or paused, it is stopped and rewound, and
  // the end event is raised.
  Stop();
}

void VideoRendererClass::setTimeFormat(const GUID& format) {
  // A clip need not support every format, so a refusal is passed over without a report.
  if (FAILED(mediaSeeking_->SetTimeFormat(&format))) return;
  DWORD capabilities = 0;
  CheckResult(mediaSeeking_->GetCapabilities(&capabilities), "fMediaSeeking.GetCapabilities", "mhl");
}

void VideoRendererClass::Play() {
  if (!mediaControl_) return;
  if (FAILED(mediaControl_->Run())) {
    ReportError("VideoRendererClass.Play: " + name_, "mhl");
    return;
  }
  // Rewinding here makes Play after Pause start over instead of resuming. Updates begin only once
  // Run has succeeded.
  SetPosition(0);
  startUpdates();
}

void VideoRendererClass::Stop() {
  if (mediaControl_) {
    OAFilterState state = State_Stopped;
    // Waits at most 1 ms for a pending state change. A change still under way gives a success
    // code, so it is not reported as an error.
    if (FAILED(mediaControl_->GetState(1, &state))) {
      ReportError("VideoRendererClass.Stop", "mhl");
      return;
    }
    state_ = state;
    if (state_ == State_Stopped) return;
    mediaControl_->StopWhenReady();
    // StopWhenReady may return before the graph has stopped, so the state is recorded here without
    // asking again.
    state_ = State_Stopped;
    SetPosition(0);
    fireEndEvent();
  }
  // After a stop above, fireEndEvent has already unregistered the object; this call matters when
  // there is no clip.
  stopUpdates();
}

void VideoRendererClass::Pause() {
  if (mediaControl_) mediaControl_->Pause();
}

void VideoRendererClass::Render() {
  // While hidden, the library's Render is skipped too, not just the quad.
  if (!texRen_ || !visible_) return;
  if (FAILED(texRen_->Render())) {
    ReportError("VideoRendererClass.Render: " + name_, "mhl");
    return;
  }
  if (quad_) quad_->Render();
}

void VideoRendererClass::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!quad_) return;
  IDirect3DTexture9* frame = texRen_ ? texRen_->GetTexture() : nullptr;
  // A null frame is passed on as well, so the node does not keep an old texture.
  if (texture_) texture_->SetTexture(frame);
  if (frame) frame->Release();  // the texture node holds its own reference
  void* data = nullptr;
  if (FAILED(quad_->LockVertices(data, 0, 4, 0)) || !data) return;
  auto* vertices = static_cast<TTLVertex*>(data);
  // Frames arrive bottom-up: the first texture row goes at the bottom.
  const struct {
    // For x 10, y 20, width 100 and height 50, the corner (10, 70) gets u, v (0, 0) and the corner
    // (110, 20) gets (1, 1).
    int32_t x, y;
    float u, v;
  } corners[4] = {{x, y + height, 0, 0}, {x, y, 0, 1}, {x + width, y + height, 1, 0}, {x + width, y, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    TTLVertex& vertex = vertices[i];
    // The position is already transformed (XYZRHW), so x and y are screen pixels and no camera
    // affects them.
    vertex.x = static_cast<float>(corners[i].x);
    vertex.y = static_cast<float>(corners[i].y);
    vertex.z = 0.9f;
    vertex.rhw = 1.0f;
    vertex.diffuse = kQuadColour;
    vertex.u = corners[i].u;
    vertex.v = corners[i].v;
  }
  quad_->UnlockVertices();
}

double VideoRendererClass::GetPosition() {
  REFTIME position = 0;
  if (mediaPosition_) mediaPosition_->get_CurrentPosition(&position);
  return position;
}

double VideoRendererClass::GetStopTime() {
  REFTIME stop = 0;
  if (mediaPosition_) mediaPosition_->get_StopTime(&stop);
  return stop;
}

void VideoRendererClass::SetPosition(double seconds) {
  // With a stop time of 12.5, a request for 20 seeks to 12.5.
  if (mediaPosition_) mediaPosition_->put_CurrentPosition(std::min(seconds, GetStopTime()));
}

void VideoRendererClass::SetEndEvent(IEngineObject* event) {
  if (endEventObject_) UnlinkSubscriber(endEventObject_);
  // Null and an object that is no IGameEvent both give null here, which clears the end event. The
  // old subscription has been dropped by then.
  endEvent_ = dynamic_cast<IGameEvent*>(event);
  endEventObject_ = endEvent_ ? event : nullptr;
  if (endEventObject_) LinkSubscriber(endEventObject_);
}

void VideoRendererClass::GetTexture(IDirect3DTexture9*& texture) {
  // SetRect releases the pointer it gets from this same call; here that reference passes to the
  // caller.
  texture = texRen_ ? texRen_->GetTexture() : nullptr;
}

// The step time is not used, because the clip's own position tells how far it has played.
void VideoRendererClass::Tick(float) {
  if (!mediaPosition_) return;
  REFTIME stop = 0;
  REFTIME position = 0;
  if (FAILED(mediaPosition_->get_StopTime(&stop)) || FAILED(mediaPosition_->get_CurrentPosition(&position))) {
    ReportError("VideoRendererClass._Tick: " + name_, "mhl");
    return;
  }
  // With a stop time of 10, position 9.99995 leaves 0.00005 and counts as the end, while 9.99
  // plays on. An exact comparison could miss the end by a rounding error.
  if (stop - position >= kEndMargin) return;
  // A looping clip raises no end event when it wraps. Play finds the object still registered and
  // does not add it twice.
  if (loop_) {
    SetPosition(0);
    Play();
  } else if (endEvent_) {
    // This also unregisters the object, so the event is not raised again at the next step.
    fireEndEvent();
  }
}

void VideoRendererClass::fireEndEvent() {
  if (endEvent_) endEvent_->Event();
  stopUpdates();
}

void VideoRendererClass::startUpdates() {
  if (gUpdaterManager && !gUpdaterManager->IsRegistered(this)) gUpdaterManager->Register(this);
}

void VideoRendererClass::stopUpdates() {
  if (gUpdaterManager && gUpdaterManager->IsRegistered(this)) gUpdaterManager->Unregister(this);
}

bool VideoRendererClass::IsUpdating() {
  return gUpdaterManager && gUpdaterManager->IsRegistered(this);
}

void VideoRendererClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Without this, fireEndEvent would call an object that has been freed.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender == endEventObject_) {
    endEventObject_ = nullptr;
    endEvent_ = nullptr;
  }
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && texture_ && sender == static_cast<IEngineObject*>(texture_)) {
    // Cleared so that Free does not free the texture a second time; the quad's material must let
    // go of it too.
    texture_ = nullptr;
    if (quad_) quad_->GetMaterial(0)->SetTexture(0, nullptr);
  }
  TEngineObject::Message(sender, msg, param);
}

void VideoRendererClass::Free() {
  // The library's renderer is never released: the library keeps it.
  stopUpdates();
  // The quad goes first, since its material uses the texture. Its pointer is cleared before the
  // texture is freed because Message touches the quad if there is one.
  if (quad_) quad_->Free();
  quad_ = nullptr;
  if (texture_) texture_->GetSelf()->Free();
  texture_ = nullptr;
  TEngineObject::Free();
}

void RE_InstallVideoRenderer() {
  RE_SetVideoRendererFactory([](IDirect3D9* d3d, IDirect3DDevice9* device) -> IZkVideoRenderer* {
    return new VideoRendererClass(d3d, device);
  });
}
