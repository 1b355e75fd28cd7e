/*
 * Checks the model file parser by writing small trees with CMSaveTree, changing bytes of the saved
 * image and loading the result. ChunkAt and ChunkEnd find the places to change, SetWord overwrites
 * a 32-bit field there, and LoadImage returns the fatal message, or an empty string when the load
 * succeeds. A chunk starts with its header size, followed at byte 4 by its data size, so a test
 * that adds or cuts list data has to correct these fields too, or a different check would fire
 * first. The last tests load through real files, large ones and the demo models.
 */
#include "models/CM_Parser.h"

#include <cmath>
#include <filesystem>

#include "tests/models/CMTestFiles.h"
#include "tools/cmtool/CMT_Models.h"

namespace {

using namespace cm_test;

// One object "tri" of 3 vertices, one triangle and one material "m" with
// that triangle; one helper "h"; one shape "s".
CMTreeClass& smallTree(CMTreeClass& tree) {
  GeomObjStruct object = cmtool::MakeObject("tri");
  // The vertices lie at x = 0, 1 and 2, so 2 is the highest valid index; the broken files below
  // use 3 and 7.
  for (int i = 0; i < 3; ++i) object.vertices.push_back({{static_cast<float>(i), 0, 0}, {0, 0, 1}, 0, 0});
  object.indices = {0, 1, 2};
  // The material list is optional and has to be created before anything is added to it.
  object.materials.emplace();
  object.materials->push_back(cmtool::MakeMaterial("m", "m.dds", {0, 1, 2}));
  tree.geomObjects.push_back(object);
  // The position 1, 2, 3 is told apart from the identity matrix later, when the universal helper
  // must carry z = 3 as its translation.
  tree.helpers.push_back({{"h", "", ""}, {1, 2, 3}, cmtool::Identity(), std::nullopt});
  CMShapeStruct shape;
  shape.names.name = "s";
  shape.points = {{0, 0, 0}};
  tree.shapes.push_back(shape);
  return tree;
}

class CMParserTest : public CMTest {
 protected:
  // Moves the string list right behind the first chunk, where the search for
  // it stops before reaching the chunks after it.
  static std::string StringsFirst(const std::string& image) {
    size_t begin = ChunkAt(image, CHUNK_STRING_LIST_BEGIN);
    // The moved piece runs from the list's begin chunk to the end of its end chunk, so the strings
    // inside go with it.
    size_t end = ChunkEnd(image, ChunkAt(image, CHUNK_STRING_LIST_END));
    std::string moved = image;
    moved.erase(begin, end - begin);
    // The insert position is taken from the unchanged image; it still holds, because the bytes
    // erased lie behind the first chunk.
    moved.insert(ChunkEnd(image, 0), image.substr(begin, end - begin));
    return moved;
  }
  std::string SmallImage(CMTreeClass& tree) {
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_TRUE(CMSaveTree(smallTree(tree), Path("small.cm")));
    return ReadFile(Path("small.cm"));
  }
  std::string SmallImage() {
    CMTreeClass tree;
    return SmallImage(tree);
  }
};

TEST_F(CMParserTest, FileNameGetsTheExtensionUnlessItHoldsLowerCaseCm) {
  std::string image = SmallImage();
  const struct {
    const char* asked;
    // "anim.cma" already holds "cm" and stays as it is, while "upper.CM" has it in capitals only
    // and becomes "upper.CM.cm".
    const char* opened;
  } cases[] = {{"model", "model.cm"}, {"anim.cma", "anim.cma"}, {"upper.CM", "upper.CM.cm"}};
  for (const auto& c : cases) {
    // The image is written under the name that should be opened, so the load succeeds only if the
    // asked name is turned into that one.
    WriteFile(Path(c.opened), image);
    CMTreeClass tree;
    tree.LoadFromFile(Path(c.asked));
    EXPECT_EQ(Path(c.opened), tree.GetFileName());
    EXPECT_EQ(1u, tree.geomObjects.size());
  }
  CMTreeClass missing;
  EXPECT_THROW(missing.LoadFromFile("no_such_model"), vesk_test::ReportedFatal);
  EXPECT_EQ(
      "CMTreeClass.LoadFromFile: File not found: " + std::filesystem::current_path().string() + "/no_such_model.cm",
      capture_.LastMessage());
}

TEST_F(CMParserTest, StringListAsFirstChunkIsNeverFound) {
  // The search for the string list starts behind the first chunk, so a begin chunk in first place
  // goes unseen and the load ends in the zero type report.
  std::string image = Chunk(CHUNK_STRING_LIST_BEGIN) + Chunk(CHUNK_STRING, 20, std::string(1, '\0')) +
                      Chunk(CHUNK_STRING_LIST_END) + Chunk(CHUNK_FILE_END);
  CMTreeClass tree;
  EXPECT_EQ("Zero chunk type in first.cm", LoadImage(image, tree, "first.cm"));
}

TEST_F(CMParserTest, StringsAreReadWithinTheirLengthAndEveryOneCounts) {
  // Four string chunks: one without data, one holding just a terminator, "abc" without a
  // terminator, and "de" followed by a terminator and more bytes. The unknown chunk between them
  // and the list's end is skipped without taking an id.
  std::string image = Chunk(CHUNK_SCENE, 60) + Chunk(CHUNK_STRING_LIST_BEGIN) + Chunk(CHUNK_STRING) +
                      Chunk(CHUNK_STRING, 20, std::string(1, '\0')) + Chunk(CHUNK_STRING, 20, "abc") +
                      Chunk(CHUNK_STRING, 20, std::string("de\0fg", 5)) + Chunk(0x12345, 24, "skipped") +
                      Chunk(CHUNK_STRING_LIST_END) + Chunk(CHUNK_FILE_END);
  // Ids count from 0 and include the two empty strings, so id 3 is "de"; dropping the empty ones
  // would shift it.
  SetWord(image, 20, 3);  // the scene's name: string id 3
  CMTreeClass tree;
  ASSERT_EQ("", LoadImage(image, tree));
  EXPECT_EQ((std::vector<std::string>{"", "", "abc", "de"}), tree.StringsList);
  EXPECT_EQ("de", tree.sceneName);
}

TEST_F(CMParserTest, UnknownChunksAreSkippedWhereverTheyStand) {
  CMTreeClass written;
  std::string image = SmallImage(written);
  // A 32-byte header and 12 bytes of data: the reader has to step over 44 bytes, using both sizes
  // of the chunk.
  std::string unknown = Chunk(0x7777, 32, "unknown data");
  // After the chunk at each of these places comes an unknown chunk with data.
  const uint32_t after[] = {CHUNK_SCENE,    CHUNK_GEOMOBJ,     CHUNK_VERTEX_LIST, CHUNK_MATERIAL_LIST,
                            CHUNK_MATERIAL, CHUNK_HELPER_LIST, CHUNK_HELPER,      CHUNK_SHAPE_LIST};
  std::string patched = image;
  for (uint32_t type : after) {
    // The place is looked up anew in the patched image, because each insertion shifts the chunks
    // behind it.
    size_t end = ChunkEnd(patched, ChunkAt(patched, type));
    patched.insert(end, unknown);
  }
  CMTreeClass tree;
  ASSERT_EQ("", LoadImage(patched, tree));
  ASSERT_EQ(1u, tree.geomObjects.size());
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), tree.geomObjects[0].indices);
  ASSERT_EQ(1u, tree.geomObjects[0].materials->size());
  EXPECT_EQ("h", tree.helpers.at(0).names.name);
  EXPECT_EQ(1u, tree.shapes.at(0).points.size());
}

TEST_F(CMParserTest, ShapeChildrenAreHeadersOnly) {
  // With the strings in front, the search for them ends before it meets the child whose type is
  // set to 0 below, so the report comes from the reading of the shape.
  std::string image = StringsFirst(SmallImage());
  // A header-only child inside the shape is stepped over by its header size.
  size_t shapeEnd = ChunkEnd(image, ChunkAt(image, CHUNK_SHAPE));
  image.insert(shapeEnd, Chunk(0x7777, 24));
  CMTreeClass tree;
  EXPECT_EQ("", LoadImage(image, tree));
  // The same child with type 0 is not skipped but ends the load, with exactly this text.
  SetWord(image, shapeEnd + CM_OFS_TYPE, 0);
  EXPECT_EQ("fff", LoadImage(image, tree));
}

TEST_F(CMParserTest, MaterialsWithoutIndicesAreDroppedAndManyAreWarned) {
  for (int count : {0, 15, 16}) {
    CMTreeClass written;
    smallTree(written);
    auto& materials = *written.geomObjects[0].materials;
    // This material is always in the file and must never be in the loaded tree.
    materials.push_back(cmtool::MakeMaterial("no indices", "x.dds", {}));
    // The loop starts at 1 because "m" is already there: 15 gives "m" and 14 extras, while 0 adds
    // none and still leaves "m".
    for (int i = 1; i < count; ++i) materials.push_back(cmtool::MakeMaterial("extra", "x.dds", {2, 1, 0}));
    ASSERT_TRUE(CMSaveTree(written, Path("materials.cm")));
    CMTreeClass tree;
    tree.LoadFromFile(Path("materials.cm"));
    size_t kept = static_cast<size_t>(count == 0 ? 1 : count);
    EXPECT_EQ(kept, tree.geomObjects[0].materials->size());
    bool warned =
        capture_.ReadLog("errlog.txt")
            .find("CMParser warning: " + Path("materials.cm") + ", tri: materials count=16") != std::string::npos;
    // The count is taken after the drop: for 15 the file holds 16 materials and no warning
    // appears, for 16 it holds 17 and the warning says 16. As 16 comes last, an earlier round
    // cannot have left the warning in the log.
    EXPECT_EQ(count == 16, warned) << count;
  }
}

TEST_F(CMParserTest, LaterFileRootReplacesTheEarlier) {
  CMTreeClass written;
  smallTree(written).animationRoot = CMAnimationRootStruct{{"first", "", ""}, {1, 1}};
  std::string image;
  ASSERT_TRUE(CMSaveTree(written, Path("root.cm")));
  image = ReadFile(Path("root.cm"));
  size_t root = ChunkAt(image, CHUNK_ANIMATION_ROOT);
  std::string second = image.substr(root, ChunkEnd(image, root) - root);
  // Byte 28 of the root chunk is the first of its words, so the copy differs from the original in
  // 99 for 1.
  SetWord(second, 28, 99);
  image.insert(ChunkEnd(image, root), second);
  CMTreeClass tree;
  ASSERT_EQ("", LoadImage(image, tree));
  EXPECT_EQ(99u, tree.animationRoot->words[0]);
}

// Each broken file is refused with a fatal report, and nothing stays loaded.
TEST_F(CMParserTest, BrokenFilesAreRefusedWithAClearReport) {
  std::string image = SmallImage();
  size_t object = ChunkAt(image, CHUNK_GEOMOBJ);
  size_t vertices = ChunkAt(image, CHUNK_VERTEX_LIST);
  size_t indices = ChunkAt(image, CHUNK_INDEX_LIST);
  // The second index list in the file is the material's; the first belongs to the object.
  size_t materialIndices = ChunkAt(image, CHUNK_INDEX_LIST, 1);
  size_t end = ChunkAt(image, CHUNK_FILE_END);
  size_t materialList = ChunkAt(image, CHUNK_MATERIAL_LIST);
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
    std::string message;
  } cases[] = {
      {"header size below 20", materialList, 8,
       "bad chunk 00000200 at offset " + std::to_string(materialList) + " in test.cm: header size 8 is below 20"},
      {"object header too small", object, 100,
       "bad chunk 00000004 at offset 60 in test.cm: header size 100 is below 152"},
      {"data past the end", vertices + 4, 0x7FFFFFF0, "its end lies past the end of the file"},
      {"vertex data not count x 32", vertices + 20, 4, "data size 96 is not 4 x 32"},
      {"vertex size", vertices + 24, 28, "pchvlist.vertex_size<>sizeof(D3DVERTEX)"},
      {"index past the vertices", indices + 28 + 4, 3, "object \"tri\" index 3 is not below the vertex count 3"},
      {"material index past the vertices", materialIndices + 28, 7,
       "object \"tri\" material \"m\" index 7 is not below the vertex count 3"},
      {"string id past the table", object + 20, 1000, "CMTreeClass.GetStrByID: str_id>=StringsList.Count in test.cm"},
      {"name id past the table", object + CM_OFS_NAMEID, 77, ", id: 77"},
      {"no end chunk", end + CM_OFS_TYPE, 0x7777, "FileRead(CMFile,pchunk^,HeaderSize)=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string broken = image;
    // Each case changes one word in a fresh copy, so the cases cannot mask one another.
    SetWord(broken, c.at, c.value);
    CMTreeClass tree;
    std::string message = LoadImage(broken, tree);
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    // A failed load must not leave the parts read before the fault, neither objects nor strings.
    EXPECT_TRUE(tree.geomObjects.empty() && tree.StringsList.empty());
  }

  std::string partial = image;
  size_t indexStart = ChunkAt(partial, CHUNK_INDEX_LIST);
  SetWord(partial, indexStart + 20, 2);  // two indices: not whole triangles
  // Drops the third index and then sets the data size to 2 x 4 = 8, so count and size agree and
  // just the triangle check can object.
  partial.erase(indexStart + 28 + 8, 4);
  SetWord(partial, indexStart + 4, 8);
  CMTreeClass tree;
  EXPECT_NE(std::string::npos, LoadImage(partial, tree).find("index count 2 is not whole triangles"));

  // The cuts leave an empty file, half of the first header, a broken object header and half of the
  // image.
  for (size_t cut : {size_t{0}, size_t{10}, object + 30, image.size() / 2}) {
    SCOPED_TRACE(cut);
    CMTreeClass truncated;
    EXPECT_NE("", LoadImage(image.substr(0, cut), truncated));
  }
}

TEST_F(CMParserTest, SecondUVSetMustMatchTheVertices) {
  CMTreeClass written;
  // One pair for each of the three vertices, which is what the parser asks for.
  smallTree(written).geomObjects[0].uv2 = {{0, 0}, {1, 0}, {1, 1}};
  ASSERT_TRUE(CMSaveTree(written, Path("uv2.cm")));
  std::string image = ReadFile(Path("uv2.cm"));
  size_t uv2 = ChunkAt(image, CHUNK_UV2_LIST);
  const struct {
    size_t at;
    uint32_t value;
    std::string message;
  } cases[] = {{uv2 + 24, 4, "pchtclist <> 8 (UV in CMParser)"}, {uv2 + 28, 2, "pchtclist.chanal <> 1: not supported"}};
  for (const auto& c : cases) {
    std::string broken = image;
    SetWord(broken, c.at, c.value);
    CMTreeClass tree;
    EXPECT_EQ(c.message, LoadImage(broken, tree));
  }
  std::string shorter = image;
  // Count, data size and data are all cut to two pairs, 2 x 8 = 16 bytes, so the chunk itself is
  // consistent and the fault lies in having fewer pairs than vertices.
  SetWord(shorter, uv2 + 20, 2);
  SetWord(shorter, uv2 + 4, 16);
  shorter.erase(uv2 + 32 + 16, 8);
  CMTreeClass tree;
  EXPECT_NE(std::string::npos, LoadImage(shorter, tree).find("has 2 second UV pairs for 3 vertices"));
}

TEST_F(CMParserTest, TrackChildOfTypeZeroIsFatal) {
  CMTreeClass written;
  CMAnimationTrackStruct track;
  track.names.name = "t";
  track.AnimationKeys.resize(1);
  smallTree(written).tracks.push_back(track);
  ASSERT_TRUE(CMSaveTree(written, Path("track.cm")));
  // As for shapes, the strings are moved to the front so that the search for them does not reach
  // the type 0 chunk first.
  std::string image = StringsFirst(ReadFile(Path("track.cm")));
  size_t trackEnd = ChunkAt(image, CHUNK_ANIMATION_TRACK_END);
  // Unlike a shape's child, this one carries data, and the track reader has to step over it as
  // well.
  image.insert(trackEnd, Chunk(0x7777, 20, "skipped"));
  CMTreeClass tree;
  ASSERT_EQ("", LoadImage(image, tree));
  SetWord(image, trackEnd + CM_OFS_TYPE, 0);
  EXPECT_EQ("animation load:     case pchunk.chunk_type of: 0", LoadImage(image, tree));
}

TEST_F(CMParserTest, UniversalHelpersListHelpersSpheresObjectsThenShapePoints) {
  CMTreeClass tree;
  smallTree(tree);
  BoundingSphereStruct sphere;
  sphere.names.name = "bs";
  sphere.localRadius = 2;
  tree.spheres.push_back(sphere);
  // Twelve points take the numbering into two digits: the first point is plain "s", the others run
  // from "s01" to "s11".
  tree.shapes[0].points.resize(12);
  tree.BuildUniversalHelpers();
  std::vector<std::string> names;
  for (const CMUniversalHelperStruct& helper : tree.universalHelpers) names.push_back(helper.name);
  EXPECT_EQ((std::vector<std::string>{"h", "bs", "tri", "s", "s01", "s02", "s03", "s04", "s05", "s06", "s07", "s08",
                                      "s09", "s10", "s11"}),
            names);
  // The helper's own matrix is the identity, so the 3 can come only from its position.
  EXPECT_EQ(3.0f, tree.universalHelpers[0].matrix._43);  // the helper's position as translation
  EXPECT_EQ(2.0f, tree.universalHelpers[1].radius);
}

TEST(CMColour, ComponentsAreClampedAndRounded) {
  const struct {
    float in;
    uint32_t byte;
  } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 128}, {1.0f, 255}, {1.5f, 255}, {NAN, 0}};
  for (const auto& c : cases) {
    float rgba[4] = {c.in, 0, 1, 1};
    // Alpha and blue are 1 and green is 0, which fixes the other bytes as FF0000FF; the component
    // under test is red, in bits 16 to 23.
    EXPECT_EQ(0xFF0000FFu | (c.byte << 16), CMColourToARGB(rgba)) << c.in;
  }
}

// The demo models are the content tool's output and load with their parts.
// A model file is read through a window smaller than the file for its
// headers, and straight into the records for its lists: read from its file,
// a model spanning many windows (lists, a track's keys and a string longer
// than one) gives what its image in memory gives, and so do its faults.
TEST_F(CMParserTest, FileReadThroughWindowsGivesWhatTheImageGives) {
  CMTreeClass written;
  for (int n = 0; n < 40; ++n) {
    GeomObjStruct object = cmtool::MakeObject("object" + std::to_string(n));
    // The count runs from 150 to 150 + 37 x 39 = 1593, so the chunks differ in length.
    const uint32_t count = 150 + 37 * n;  // chunk edges at ever other places of the windows
    for (uint32_t i = 0; i < count; ++i)
      object.vertices.push_back({{static_cast<float>(i), static_cast<float>(n), 0}, {0, 0, 1}, 0.5f, 0.25f});
    // Overlapping triples: a count of 150 gives 148 triangles, whose highest index is 149.
    for (uint32_t i = 0; i + 2 < count; ++i) object.indices.insert(object.indices.end(), {i, i + 1, i + 2});
    // Every third object has a second UV set, so loading also meets objects without one; its
    // length must equal the vertex count.
    if (n % 3 == 0) object.uv2.assign(count, {0.5f, static_cast<float>(n)});
    object.materials.emplace();
    // The material uses count - 1, the highest index the parser accepts.
    object.materials->push_back(cmtool::MakeMaterial("m" + std::to_string(n), "m.dds", {count - 1, 0, 1}));
    written.geomObjects.push_back(std::move(object));
  }
  CMAnimationTrackStruct track;
  track.names.name = "h";
  track.lastFrame = 999;
  track.AnimationKeys.resize(1000);
  // A key's value is its own number, so a key read from a wrong place shows up.
  for (size_t i = 0; i < track.AnimationKeys.size(); ++i) track.AnimationKeys[i].value = static_cast<float>(i);
  // The name of 70000 characters is longer than 64 KiB, and the track is stored inside the helper
  // instead of the tree's track list.
  written.helpers.push_back({{std::string(70000, 'x'), "", ""}, {1, 2, 3}, cmtool::Identity(), track});
  CMShapeStruct shape;
  shape.names.name = "s";
  shape.points.assign(7000, {1, 2, 3});
  written.shapes.push_back(shape);
  ASSERT_TRUE(CMSaveTree(written, Path("large.cm")));
  const std::string image = ReadFile(Path("large.cm"));
  ASSERT_GT(image.size(), 8u * 64 * 1024);

  auto loadBoth = [&](const std::string& file, CMTreeClass& fromFile, CMTreeClass& fromMemory) {
    WriteFile(Path("both.cm"), file);
    std::string fileFault;
    try {
      fromFile.LoadFromFile(Path("both.cm"));
    } catch (const vesk_test::ReportedFatal& fatal) {
      fileFault = fatal.what();
    }
    // The image is loaded under the file's own path, so that messages naming the file can be
    // compared as they are.
    std::string memoryFault = LoadImage(file, fromMemory, Path("both.cm"));
    EXPECT_EQ(memoryFault, fileFault);
    return fileFault;
  };
  CMTreeClass fromFile, fromMemory;
  ASSERT_EQ("", loadBoth(image, fromFile, fromMemory));
  ASSERT_EQ(written.geomObjects.size(), fromFile.geomObjects.size());
  EXPECT_EQ(fromMemory.StringsList, fromFile.StringsList);
  EXPECT_EQ(70000u, fromFile.helpers.at(0).names.name.size());
  ASSERT_TRUE(fromFile.helpers[0].track.has_value());
  EXPECT_EQ(999.0f, fromFile.helpers[0].track->AnimationKeys.at(999).value);
  // Saving both trees again compares their whole content, not just the parts checked above, and
  // the result must equal the first file byte for byte.
  ASSERT_TRUE(CMSaveTree(fromFile, Path("again_file.cm")));
  ASSERT_TRUE(CMSaveTree(fromMemory, Path("again_memory.cm")));
  EXPECT_TRUE(ReadFile(Path("again_file.cm")) == ReadFile(Path("again_memory.cm")));
  EXPECT_TRUE(ReadFile(Path("again_file.cm")) == image);

  // Each object writes its own index list and one for its material, so the 40th object's own list
  // is number 2 x 39 = 78, counted from 0.
  size_t lastIndices = ChunkAt(image, CHUNK_INDEX_LIST, 78);  // the last object's own list
  const struct {
    const char* what;
    std::string file;
  } broken[] = {
      {"index past the vertices",
       image.substr(0, lastIndices + 28) + std::string(4, '\x7f') + image.substr(lastIndices + 32)},
      {"cut inside a list", image.substr(0, lastIndices + 1000)},
      {"cut inside the string table", image.substr(0, image.size() - 40)},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.what);
    CMTreeClass file, memory;
    // loadBoth has already compared the two faults; this makes sure there was one.
    EXPECT_NE("", loadBoth(c.file, file, memory));
    EXPECT_TRUE(file.geomObjects.empty() && file.StringsList.empty());
  }
}

TEST_F(CMParserTest, DemoModelsLoadAndMatchTheTool) {
  std::vector<std::string> files = cmtool::WriteDemoModels(Path("demo"));
  // An empty list would let the loop pass without checking a model.
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string committed = vesk_test::SourceDir() + "/data/models/" + file;
    // The committed model must be byte for byte what the tool writes now, so a change to the tool
    // or the writer calls for new model files.
    EXPECT_TRUE(ReadFile(Path("demo/" + file)) == ReadFile(committed))
        << "regenerate with: vesk-cmtool demo data/models";
    CMTreeClass tree;
    tree.LoadFromFile(committed);
    // A geometry object is also a helper at its position: where its matrix puts it.
    for (const GeomObjStruct& geometry : tree.geomObjects) {
      const D3DVECTOR& at = geometry.Position();
      EXPECT_TRUE(at.x == geometry.matrix._41 && at.y == geometry.matrix._42 && at.z == geometry.matrix._43)
          << geometry.names.name << " at " << at.x << " " << at.y << " " << at.z;
    }
  }
  CMTreeClass fighter;
  // Asked for without an extension, so this also relies on the loader adding ".cm".
  fighter.LoadFromFile(vesk_test::SourceDir() + "/data/models/ships/fighter");
  GeomObjStruct* object = nullptr;
  for (const char* name : {"BASE", "lowpoly", "shield", "base_lod_30"})
    EXPECT_TRUE(fighter.GetGeomobject(name, object));
  EXPECT_FALSE(fighter.helpers.empty());
  EXPECT_FALSE(fighter.spheres.empty());
  CMTreeClass animation;
  animation.LoadFromFile(vesk_test::SourceDir() + "/data/models/anim/radar.cma");
  EXPECT_TRUE(animation.animationRoot.has_value());
  CMAnimationTrackStruct* track = nullptr;
  // ASSERT, because the track pointer is dereferenced next and stays null if the lookup fails.
  ASSERT_TRUE(animation.GetAnimationTrack("DISH", track));
  EXPECT_EQ(31u, track->AnimationKeys.size());
}

}  // namespace
