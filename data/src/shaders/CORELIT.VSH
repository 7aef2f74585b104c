// Vertex program of the core shaders. c0-c3 view-projection (with the world for movable
// sections), c4-c7 world, c8 eye, c9 fog, c12 ambient colour and alpha, c13 diffuse colour,
// c14 direction towards the light, c15 specular and power.
void main() {
  vec4 p = vec4(inPosition.xyz, 1.0);
  gl_Position = zekMul4(p, 0);
#ifdef UNLIT
  zekColour0 = vec4(clamp(c[12].rgb + c[13].rgb, 0.0, 1.0), c[12].a);
#else
  vec3 n = zekMul3(inNormal, 4);
  float len = length(n);
  n = len > 0.0 ? n / len : n;
  float lit = max(dot(n, c[14].xyz), 0.0);
  zekColour0 = vec4(clamp(c[12].rgb + c[13].rgb * lit, 0.0, 1.0), c[12].a);
#endif
  zekColour1 = vec4(0.0);
  zekTex[0] = vec4(inTex0, 0.0, 1.0);
  for (int i = 1; i < 8; i++) zekTex[i] = vec4(0.0);
  vec4 world = zekMul4(p, 4);
  float d = distance(world.xyz, c[8].xyz);
  zekFog = clamp(c[9].y - d * c[9].x, 0.0, 1.0);
}
