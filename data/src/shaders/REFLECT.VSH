// Vertex program of reflective materials: lit as the core shaders (c0-c3 view-projection,
// c4-c7 world, c8 eye, c9 fog, c12-c15 the material's light), and the eye's ray mirrored in
// the world normal for the reflection map.
void main() {
  vec4 p = vec4(inPosition.xyz, 1.0);
  gl_Position = zekMul4(p, 0);
  vec3 n = zekMul3(inNormal, 4);
  float len = length(n);
  n = len > 0.0 ? n / len : n;
  float lit = max(dot(n, c[14].xyz), 0.0);
  zekColour0 = vec4(clamp(c[12].rgb + c[13].rgb * lit, 0.0, 1.0), c[12].a);
  zekColour1 = vec4(0.0);
  zekTex[0] = vec4(inTex0, 0.0, 1.0);
  vec4 world = zekMul4(p, 4);
  zekTex[1] = vec4(reflect(world.xyz - c[8].xyz, n), 0.0);
  for (int i = 2; i < 8; i++) zekTex[i] = vec4(0.0);
  float d = distance(world.xyz, c[8].xyz);
  zekFog = clamp(c[9].y - d * c[9].x, 0.0, 1.0);
}
