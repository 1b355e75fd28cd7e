/*
 * Tests the two ways of writing a model file by reading the result back. CMSaveTree writes a whole
 * CMTreeClass, which is filled with known values, saved, loaded and compared field by field, then
 * saved again and compared byte for byte. CMSceneClass writes objects built in memory together
 * with their string table; here the tests walk the chunks and check their order, sizes and string
 * ids. The last tests cover faults, which are logged while the writer goes on.
 */
#include "models/CM_Writer.h"

#include <bit>
#include <cmath>

#include "tests/models/CMTestFiles.h"

namespace {

using namespace cm_test;

// Fills the first three columns with rising values and leaves the fourth as 0, 0, 0, 1. With seed
// 3, row 2 and column 1 hold 3 + 7 * 0.25 = 4.75. Steps of a quarter are exact in a float, so the
// matrices can be compared as bytes.
D3DMATRIX matrixOf(float seed) {
  D3DMATRIX m{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) m.m[row][col] = seed + static_cast<float>(row * 3 + col) * 0.25f;
  m._44 = 1;
  return m;
}

// "gun" becomes "gun", "gun.2" and "gun.3". The three differ, so names swapped in writing or
// reading would show.
CMNames namesOf(const std::string& base) {
  return {base, base + ".2", base + ".3"};
}

// Builds a track whose keys all differ. With keyCount 2 the frames run from 2 to 4, and key 1 has
// word4 41, scaled values of 1.0, word12 121 and value -1.5. A keyCount of 0 gives a track that
// exists but has no keys.
CMAnimationTrackStruct trackOf(const std::string& name, int keyCount) {
  CMAnimationTrackStruct track;
  track.names = namesOf(name);
  track.firstFrame = 2;
  track.lastFrame = 2.0f + static_cast<float>(keyCount);
  track.word36 = 0x36;
  for (int i = 0; i < keyCount; ++i) {
    CMAnimationKEY key;
    key.word4 = 40u + static_cast<uint32_t>(i);
    // Halves turn into whole numbers when they are stored times 100: 0.5 becomes 50 and 1.0
    // becomes 100.
    for (float& f : key.scaled) f = 0.5f * static_cast<float>(i + 1);
    key.word12 = 120u + static_cast<uint32_t>(i);
    key.matrix = matrixOf(static_cast<float>(i));
    key.colour = {0.25f, 0.5f, 0.75f, 1.0f};
    key.value = -1.5f * static_cast<float>(i);
    track.AnimationKeys.push_back(key);
  }
  return track;
}

// A tree holding every record the format knows, each field set.
void makeEveryChunkTree(CMTreeClass& tree) {
  tree.sceneName = "scene";
  tree.sceneColor = 0x80FF4000;
  // push_back copies, so this one variable serves for both objects: it is filled and added here,
  // then emptied and added again further down.
  GeomObjStruct object;
  object.names = namesOf("hull");
  for (int i = 0; i < 5; ++i) object.vectors[i] = {static_cast<float>(i), -1.0f * static_cast<float>(i), 0.5f};
  object.matrix = matrixOf(3);
  for (int i = 0; i < 4; ++i)
    object.vertices.push_back({{static_cast<float>(i), 1, 2}, {0, 0, 1}, 0.25f * static_cast<float>(i), 0.5f});
  // One second coordinate pair for each of the four vertices.
  object.uv2 = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Two triangles that share the edge from 0 to 2. The two materials below take one triangle each,
  // so their index lists together give this list.
  object.indices = {0, 1, 2, 0, 2, 3};
  object.colour = 0xFF102030;
  object.animationRoot = CMAnimationRootStruct{namesOf("objroot"), {7, 8}};
  object.track = trackOf("objtrack", 2);
  CMMaterialStruct material;
  material.name = "metal";
  material.secondName = "metal2";
  material.word28 = 28;
  material.colours[0] = 0xFF000000;
  material.colours[1] = 0x00FFFFFF;
  material.colours[2] = 0x80808080;
  material.diffuseMap = CMMapStruct{"d1", "d.dds"};
  material.selfillumMap = CMMapStruct{"s1", "s.dds"};
  // A map that is present with an empty first text must come back as such and not as a missing
  // map.
  material.opacityMap = CMMapStruct{"", "o.dds"};
  material.indices = {0, 1, 2};
  object.materials.emplace();
  object.materials->push_back(material);
  // The first material is already copied into the list, so the variable is changed to make the
  // second, which has no diffuse map.
  material.name = "glass";
  material.diffuseMap.reset();
  material.indices = {0, 2, 3};
  object.materials->push_back(material);
  tree.geomObjects.push_back(object);
  // The second object covers the absent case of each optional part. Its vectors, matrix and colour
  // stay as they were in the first.
  object.names = namesOf("empty");  // no vertices, no second set, no materials
  object.vertices.clear();
  object.uv2.clear();
  object.indices.clear();
  object.materials.reset();
  object.animationRoot.reset();
  object.track.reset();
  tree.geomObjects.push_back(object);

  tree.helpers.push_back({namesOf("gun"), {1, 2, 3}, matrixOf(5), trackOf("guntrack", 1)});
  // One helper has a track and the other has none, so both forms of the record are written.
  tree.helpers.push_back({namesOf("nozzle"), {4, 5, 6}, matrixOf(6), std::nullopt});
  tree.lights.push_back({namesOf("lamp"), {7, 8, 9}, 0x40, {0.1f, 0.2f, 0.3f, 0.4f}, trackOf("lamptrack", 3)});
  BoundingSphereStruct sphere;
  sphere.names = namesOf("sphere");
  sphere.localCentre = {1, 1, 1};
  sphere.localRadius = 2.5f;
  sphere.matrix = matrixOf(7);
  tree.spheres.push_back(sphere);
  CMCameraStruct camera;
  camera.names = namesOf("camera");
  camera.fourthName = "camera.4";
  camera.words32[0] = 1;
  camera.words32[2] = 3;
  camera.matrix = matrixOf(8);
  camera.words104[0] = 9;
  // This word holds the bits of a float. FieldOfView() must return the same 0.75 after loading.
  camera.words104[3] = std::bit_cast<uint32_t>(0.75f);
  camera.track = trackOf("camtrack", 1);
  tree.CameraList.push_back(camera);
  CMShapeStruct shape;
  shape.names = namesOf("shape");
  shape.fourthName = "shape.4";
  for (int i = 0; i < 6; ++i) shape.words[i] = 100u + static_cast<uint32_t>(i);
  shape.matrix = matrixOf(9);
  shape.points = {{1, 0, 0}, {0, 1, 0}};
  tree.shapes.push_back(shape);
  tree.animationRoot = CMAnimationRootStruct{namesOf("root"), {1, 2}};
  tree.tracks.push_back(trackOf("hull", 4));
  // A track without keys; it has to survive as an entry and not be dropped.
  tree.tracks.push_back(trackOf("gun", 0));
}

// Compares the whole object as memory. An array passed by reference keeps its type, so sizeof
// covers all its elements. Use it for plain data without padding, since padding bytes would be
// compared too; 0.0 and -0.0 count as different.
bool sameBytes(const auto& a, const auto& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

template <typename T>
bool sameRecords(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes are compared first so that memcmp stays inside both buffers. An empty vector may
  // return a null data pointer, so that case is settled before the call.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void expectSameNames(const CMNames& a, const CMNames& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.secondName, b.secondName);
  EXPECT_EQ(a.thirdName, b.thirdName);
}

void expectSameTrack(const std::optional<CMAnimationTrackStruct>& a, const std::optional<CMAnimationTrackStruct>& b) {
  // A failed ASSERT leaves this helper but not its caller, so the comparison of the remaining
  // records goes on. Past this line both tracks are present or both are missing, and testing a
  // alone is enough.
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) return;
  expectSameNames(a->names, b->names);
  EXPECT_EQ(a->firstFrame, b->firstFrame);
  EXPECT_EQ(a->lastFrame, b->lastFrame);
  EXPECT_EQ(a->word36, b->word36);
  ASSERT_EQ(a->AnimationKeys.size(), b->AnimationKeys.size());
  for (size_t i = 0; i < a->AnimationKeys.size(); ++i) {
    const CMAnimationKEY& x = a->AnimationKeys[i];
    const CMAnimationKEY& y = b->AnimationKeys[i];
    EXPECT_EQ(x.word4, y.word4);
    EXPECT_EQ(x.word12, y.word12);
    // Multiplying by 100 and then by 0.01 can round, so these values are compared with a
    // tolerance, while the other floats must be exact.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(x.scaled[k], y.scaled[k]);  // stored x 100, read x 0.01
    EXPECT_TRUE(sameBytes(x.matrix, y.matrix));
    EXPECT_TRUE(sameBytes(x.colour, y.colour));
    EXPECT_EQ(x.value, y.value);
  }
}

void expectSameMap(const std::optional<CMMapStruct>& a, const std::optional<CMMapStruct>& b) {
  ASSERT_EQ(a.has_value(), b.has_value());
  if (a) {
    // Both texts are joined so that one failure message shows the pair.
    EXPECT_EQ(a->first + "|" + a->second, b->first + "|" + b->second);
  }
}

void expectSameTree(const CMTreeClass& a, const CMTreeClass& b) {
  EXPECT_EQ(a.sceneName, b.sceneName);
  EXPECT_EQ(a.sceneColor, b.sceneColor);
  // Here and below the sizes are asserted before the loop, because the index runs over a and is
  // used on b as well.
  ASSERT_EQ(a.geomObjects.size(), b.geomObjects.size());
  for (size_t i = 0; i < a.geomObjects.size(); ++i) {
    const GeomObjStruct& x = a.geomObjects[i];
    const GeomObjStruct& y = b.geomObjects[i];
    // Adds the object's name to a failure inside the loop, including those raised in the helpers.
    SCOPED_TRACE(x.names.name);
    expectSameNames(x.names, y.names);
    EXPECT_TRUE(sameBytes(x.vectors, y.vectors));
    EXPECT_TRUE(sameBytes(x.matrix, y.matrix));
    EXPECT_TRUE(sameRecords(x.vertices, y.vertices));
    EXPECT_TRUE(sameRecords(x.uv2, y.uv2));
    EXPECT_EQ(x.indices, y.indices);
    EXPECT_EQ(x.colour, y.colour);
    ASSERT_EQ(x.animationRoot.has_value(), y.animationRoot.has_value());
    if (x.animationRoot) {
      expectSameNames(x.animationRoot->names, y.animationRoot->names);
      EXPECT_TRUE(sameBytes(x.animationRoot->words, y.animationRoot->words));
    }
    expectSameTrack(x.track, y.track);
    ASSERT_EQ(x.materials.has_value(), y.materials.has_value());
    // The materials are the last thing compared for an object. A check added after them would be
    // skipped for objects without materials, so it belongs above this line.
    if (!x.materials) continue;
    ASSERT_EQ(x.materials->size(), y.materials->size());
    for (size_t m = 0; m < x.materials->size(); ++m) {
      const CMMaterialStruct& p = (*x.materials)[m];
      const CMMaterialStruct& q = (*y.materials)[m];
      EXPECT_EQ(p.name + "|" + p.secondName, q.name + "|" + q.secondName);
      EXPECT_EQ(p.word28, q.word28);
      EXPECT_TRUE(sameBytes(p.colours, q.colours));
      expectSameMap(p.diffuseMap, q.diffuseMap);
      expectSameMap(p.selfillumMap, q.selfillumMap);
      expectSameMap(p.opacityMap, q.opacityMap);
      EXPECT_EQ(p.indices, q.indices);
    }
  }
  ASSERT_EQ(a.helpers.size(), b.helpers.size());
  for (size_t i = 0; i < a.helpers.size(); ++i) {
    expectSameNames(a.helpers[i].names, b.helpers[i].names);
    EXPECT_TRUE(sameBytes(a.helpers[i].position, b.helpers[i].position));
    EXPECT_TRUE(sameBytes(a.helpers[i].matrix, b.helpers[i].matrix));
    expectSameTrack(a.helpers[i].track, b.helpers[i].track);
  }
  ASSERT_EQ(a.lights.size(), b.lights.size());
  for (size_t i = 0; i < a.lights.size(); ++i) {
    expectSameNames(a.lights[i].names, b.lights[i].names);
    EXPECT_TRUE(sameBytes(a.lights[i].position, b.lights[i].position));
    EXPECT_EQ(a.lights[i].word40, b.lights[i].word40);
    EXPECT_TRUE(sameBytes(a.lights[i].colour, b.lights[i].colour));
    expectSameTrack(a.lights[i].track, b.lights[i].track);
  }
  ASSERT_EQ(a.spheres.size(), b.spheres.size());
  for (size_t i = 0; i < a.spheres.size(); ++i) {
    expectSameNames(a.spheres[i].names, b.spheres[i].names);
    EXPECT_TRUE(sameBytes(a.spheres[i].localCentre, b.spheres[i].localCentre));
    EXPECT_EQ(a.spheres[i].localRadius, b.spheres[i].localRadius);
    EXPECT_TRUE(sameBytes(a.spheres[i].matrix, b.spheres[i].matrix));
  }
  ASSERT_EQ(a.CameraList.size(), b.CameraList.size());
  for (size_t i = 0; i < a.CameraList.size(); ++i) {
    const CMCameraStruct& x = a.CameraList[i];
    const CMCameraStruct& y = b.CameraList[i];
    expectSameNames(x.names, y.names);
    EXPECT_EQ(x.fourthName, y.fourthName);
    EXPECT_TRUE(sameBytes(x.words32, y.words32));
    EXPECT_TRUE(sameBytes(x.matrix, y.matrix));
    EXPECT_TRUE(sameBytes(x.words104, y.words104));
    expectSameTrack(x.track, y.track);
  }
  ASSERT_EQ(a.shapes.size(), b.shapes.size());
  for (size_t i = 0; i < a.shapes.size(); ++i) {
    const CMShapeStruct& x = a.shapes[i];
    const CMShapeStruct& y = b.shapes[i];
    expectSameNames(x.names, y.names);
    EXPECT_EQ(x.fourthName, y.fourthName);
    EXPECT_TRUE(sameBytes(x.words, y.words));
    EXPECT_TRUE(sameBytes(x.matrix, y.matrix));
    EXPECT_TRUE(sameRecords(x.points, y.points));
  }
  ASSERT_EQ(a.animationRoot.has_value(), b.animationRoot.has_value());
  if (a.animationRoot) expectSameNames(a.animationRoot->names, b.animationRoot->names);
  ASSERT_EQ(a.tracks.size(), b.tracks.size());
  for (size_t i = 0; i < a.tracks.size(); ++i) expectSameTrack(a.tracks[i], b.tracks[i]);
}

class CMWriterTest : public CMTest {};

TEST_F(CMWriterTest, EveryRecordWrittenReadsBackEqual) {
  CMTreeClass original;
  makeEveryChunkTree(original);
  ASSERT_TRUE(CMSaveTree(original, Path("every.cm")));

  CMTreeClass loaded;
  loaded.LoadFromFile(Path("every.cm"));
  expectSameTree(original, loaded);
  EXPECT_FLOAT_EQ(0.75f, loaded.CameraList[0].FieldOfView());
  // The file date is not part of the tree that was built; it can only come from loading.
  EXPECT_GT(loaded.GetFileDate(), 0);

  // Written again from what was read, the file is the same byte for byte.
  ASSERT_TRUE(CMSaveTree(loaded, Path("again.cm")));
  // This also covers what the field comparison lets through, such as a rounding difference in the
  // scaled key values.
  EXPECT_EQ(ReadFile(Path("every.cm")), ReadFile(Path("again.cm")));
}

TEST_F(CMWriterTest, SceneWritesObjectsStringsAndEndInOrder) {
  CMSceneClass scene;
  scene.sceneName = "cache";
  for (int n = 0; n < 2; ++n) {
    // The object is given the scene's string table, so its names get their ids in the same list
    // that the scene writes out.
    auto* object = new CMGeomObjClass(scene.GetStrings());
    object->SetNames("a", "", "third");
    object->matrix = matrixOf(1);  // its translation is written as zero
    object->SetVertices(3);
    object->SetIndices(3);
    for (int i = 0; i < 3; ++i) {
      object->SetVertex(i, {static_cast<float>(i), 0, 0}, {0, 0, 1}, 0, 0);
      // The indices are set as 2, 1, 0, so a writer that sorted or renumbered them would be
      // noticed.
      object->SetIndex(i, static_cast<uint32_t>(2 - i));
    }
    // The test does not free the object after this, unlike the objects built without a scene
    // further down.
    scene.AddObject(object);
  }
  scene.SaveToFile(Path("scene.cm"));
  std::string image = ReadFile(Path("scene.cm"));

  // Sixteen chunks: the scene, four for each of the two objects, the string list with its four
  // strings between begin and end, and the end of the file.
  const uint32_t expected[] = {
      CHUNK_SCENE,   CHUNK_GEOMOBJ,     CHUNK_VERTEX_LIST, CHUNK_INDEX_LIST,  CHUNK_GEOMOBJ_END,
      CHUNK_GEOMOBJ, CHUNK_VERTEX_LIST, CHUNK_INDEX_LIST,  CHUNK_GEOMOBJ_END, CHUNK_STRING_LIST_BEGIN,
      CHUNK_STRING,  CHUNK_STRING,      CHUNK_STRING,      CHUNK_STRING,      CHUNK_STRING_LIST_END,
      CHUNK_FILE_END};
  size_t at = 0;
  for (uint32_t type : expected) {
    // Stops the walk before a header would be read past the end of a file that is too short.
    ASSERT_LT(at, image.size());
    EXPECT_EQ(type, Word(image, at + CM_OFS_TYPE)) << "at " << at;
    EXPECT_EQ(1u, Word(image, at + CM_OFS_VERSION));
    EXPECT_EQ(0u, Word(image, at + CM_OFS_NAMEID));
    // Moves to the next chunk. After the last one the position must equal the file size, so no
    // bytes may follow the end chunk.
    at = ChunkEnd(image, at);
  }
  EXPECT_EQ(image.size(), at);

  CMTreeClass tree;
  tree.LoadFromFile(Path("scene.cm"));
  // "" first (the scene chunk's own name), then "cache" and the two "a" texts: equal texts are not merged.
  EXPECT_EQ((std::vector<std::string>{"", "cache", "a", "a"}), tree.StringsList);
  ASSERT_EQ(2u, tree.geomObjects.size());
  const GeomObjStruct& object = tree.geomObjects[1];
  EXPECT_EQ("a", object.names.name);
  // The object was given "third", but the scene writer does not store it: it is missing from the
  // string list above and reads back empty.
  EXPECT_EQ("", object.names.thirdName);
  D3DMATRIX rotationOnly = matrixOf(1);
  // _41 to _43 hold the translation, which is expected as zero in the file although the object had
  // one.
  rotationOnly._41 = rotationOnly._42 = rotationOnly._43 = 0;
  EXPECT_TRUE(sameBytes(rotationOnly, object.matrix));
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 0}), object.indices);
  ASSERT_EQ(3u, object.vertices.size());
  EXPECT_EQ(2.0f, object.vertices[2].position.x);
  EXPECT_FALSE(object.materials.has_value());
}

TEST_F(CMWriterTest, EmptySceneHoldsOnlySceneEmptyStringAndEnd) {
  CMSceneClass scene;
  scene.SaveToFile(Path("empty.cm"));
  std::string image = ReadFile(Path("empty.cm"));
  // The sizes in order: scene 60, start of the string list 20, the one string 21, end of the list
  // 20 and end of the file 20, 141 bytes in all. The string is a 20-byte header and one byte of
  // data, which an empty text still needs.
  EXPECT_EQ(60u + 20 + 21 + 20 + 20, image.size());
  size_t string = ChunkAt(image, CHUNK_STRING);
  EXPECT_EQ(1u, Word(image, string + CM_OFS_DATASIZE));
  CMTreeClass tree;
  EXPECT_EQ("", LoadImage(image, tree));
  EXPECT_EQ(std::vector<std::string>{""}, tree.StringsList);
}

TEST_F(CMWriterTest, StringIdsFollowTheOrderOfRequests) {
  CMStringsClass strings;
  // Empty texts share one entry, while equal texts that are not empty each get a new one: after
  // these four requests the table holds "", "x" and "x".
  EXPECT_EQ(0u, strings.AddString(""));  // the first request makes the empty string
  EXPECT_EQ(1u, strings.AddString("x"));
  EXPECT_EQ(0u, strings.AddString(""));
  EXPECT_EQ(2u, strings.AddString("x"));
  EXPECT_EQ(3u, strings.Count());

  // Id 0 is "" only because every chunk asks for its own empty name first.
  CMStringsClass fresh;
  EXPECT_EQ(0u, fresh.AddString("first"));
  // In a table that already has entries, an empty text gets id 0 and adds nothing, whatever is
  // stored there.
  EXPECT_EQ(0u, fresh.AddString(""));
  EXPECT_EQ(1u, fresh.Count());
}

TEST_F(CMWriterTest, WriterFaultsShowTheBoxAndGoOn) {
  CMHeaderClass header;
  // Without a string table Init cannot get an id for the chunk's name, so it logs the fault and
  // returns false.
  EXPECT_FALSE(header.Init(nullptr, CHUNK_SCENE, 60, 0, "", 1));
  CMGeomObjClass* object = new CMGeomObjClass(nullptr);
  object->SetVertices(2);
  // The second call finds vertices already present. It is logged, yet the new count of 3 takes
  // effect.
  object->SetVertices(3);
  EXPECT_EQ(3, object->vertexCount);
  object->Free();

  CMSceneClass scene;
  // The folder does not exist, so no file can be opened and each of the five chunks logs its own
  // write error.
  scene.SaveToFile(Path("missing/folder/file.cm"));  // scene, string list (3 chunks) and end
  std::string errors = capture_.ReadLog("errlog.txt");
  EXPECT_NE(std::string::npos, errors.find("CMHeaderClass.Init: _fStr= nil"));
  EXPECT_NE(std::string::npos, errors.find("CMGeomObjClass.SetVertices: pverts<>nil"));
  size_t writeErrors = 0;
  // The search resumes one character after the last hit, so it counts each message once and ends
  // at npos.
  for (size_t at = errors.find("CMHeaderClass.WriteToFile: error writing data"); at != std::string::npos;
       at = errors.find("CMHeaderClass.WriteToFile: error writing data", at + 1))
    ++writeErrors;
  EXPECT_EQ(5u, writeErrors);
}

TEST_F(CMWriterTest, AnObjectWithoutStringTableWritesNothingAndStaysInItsBuffers) {
  // Every chunk of the object fails to be made; filling their fields and
  // data afterwards must not touch memory outside them.
  CMGeomObjClass* object = new CMGeomObjClass(nullptr);
  object->SetNames("hull", "", "");
  object->SetVertices(64);
  object->SetIndices(96);
  // WriteToFile takes an open file, so the test opens and closes it itself. The file must exist
  // but stay empty.
  std::FILE* file = std::fopen(Path("nostrings.cm").c_str(), "wb");
  ASSERT_NE(nullptr, file);
  object->WriteToFile(file);
  std::fclose(file);
  // The object was never added to a scene, so the test has to free it.
  object->Free();
  EXPECT_EQ("", ReadFile(Path("nostrings.cm")));
  EXPECT_NE(std::string::npos, capture_.ReadLog("errlog.txt").find("CMHeaderClass.Init: _fStr= nil"));
}

}  // namespace
