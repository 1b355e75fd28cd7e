#include <gtest/gtest.h>

#include "camera/CE_Camera.h"
#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "render/RE_Viewport.h"
#include "tests/sound/SoundEngineFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"

using namespace sound_test;

namespace {

class Owner : public TEngineObject {};

// The game camera carries the listener: a sound the camera shows on the
// right of the screen is heard on the right, whatever handedness the sound
// layer works in.
class ListenerLoopback : public SoundEngineTest {
 protected:
  vesk_test::RestoreGlobals<IViewportCamera*> restoreCamera_{gGameCameraCamera};
};

TEST_F(ListenerLoopback, ASoundOnTheRightOfTheScreenIsLouderOnTheRight) {
  engine->SetMute(SC_SPACE, false);
  engine->Tick(2100);
  engine->SetVolume(SC_SPACE, 1.0f);
  int32_t hum = engine->Add(SC_SPACE, file("hum.wav", toneWave(44100, 1)), 0, 0, "", true);
  ASSERT_GE(hum, 0);

  TGameCamera gameCamera;
  gameCamera.CreateCamera();
  CameraClass* camera = gameCamera.Camera();
  camera->SetViewportSize(640, 480);
  camera->SetPosition(D3DXVECTOR3(0, 0, 0));
  camera->SetTarget(D3DXVECTOR3(100, 0, 0));
  camera->SetUpVector(D3DXVECTOR3(0, 0, 1));

  std::unique_ptr<ISoundEngine> own(engine.release());
  std::swap(gSoundEngine, own);
  gameCamera.Tick(20.0f);
  std::swap(gSoundEngine, own);
  engine.reset(static_cast<TSoundEngine*>(own.release()));

  // Of the two points beside the line of sight, the one the camera puts on
  // the screen's right, by the transforms it gives the device.
  vesk_test::NullDevice device;
  device.Install();
  camera->SetDeviceTransforms(kViewportNearPlane, kViewportFarPlane);
  D3DXMATRIX view, projection;
  camera->GetViewMatrix(view);
  camera->GetProjectionMatrix(projection);
  const D3DXMATRIX viewProjection = view * projection;
  D3DXVECTOR3 onScreen;
  const D3DXVECTOR3 side(50, 30, 0);
  D3DXVec3TransformCoord(&onScreen, &side, &viewProjection);
  const D3DXVECTOR3 right = onScreen.x > 0 ? side : D3DXVECTOR3(50, -30, 0);
  D3DXVECTOR3 check;
  D3DXVec3TransformCoord(&check, &right, &viewProjection);
  ASSERT_GT(check.x, 0.2f);

  Owner owner;
  ISoundObjectController* controller = engine->Play3DSound(SC_SPACE, hum, 10, 1000, 1, &owner);
  ASSERT_NE(controller, nullptr);
  controller->SetPosAndVelocity(right, {0, 0, 0});
  engine->Tick(200);
  const Level heard = levelOf(play(300), 2205);
  EXPECT_GT(heard.right, 2 * heard.left);
  engine->Clear(SC_SPACE);
}

}  // namespace
