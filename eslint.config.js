import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import vue from 'eslint-plugin-vue'
import prettier from 'eslint-config-prettier'

// Module boundaries: only the client service talks to the homeserver library,
// only the call engine talks to the media-server library, and game rules stay
// runnable anywhere (no window or document).
const sdkOnlyInClient = {
  paths: [],
  patterns: [
    {
      group: ['matrix-js-sdk', 'matrix-js-sdk/*'],
      message: 'Only frontend/client may import matrix-js-sdk.',
    },
    {
      group: ['livekit-client', 'livekit-client/*'],
      message: 'Only frontend/calls may import livekit-client.',
    },
  ],
}

// Each client domain (a folder under frontend/client) is entered through its
// index module; its other files are its own business. Tests may reach in to
// arrange and observe what the app itself never needs.
const DOMAINS = 'core|media|rooms|timeline|profiles|security|rtc|games|session|chat'
const throughEntry = (regex) => ({
  regex,
  message: 'Import a client domain through its entry module (e.g. @/client/rooms), not its files.',
})
const viaAlias = throughEntry('^@/client/[^/]+/')

export default tseslint.config(
  {
    ignores: [
      'dist/**',
      'build/**',
      'node_modules/**',
      'src/**',
      'bench/**/*.js',
      'coverage/**',
      'tests/shell/**',
    ],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    rules: {
      // TypeScript checks names itself, with the DOM and Node types it knows.
      'no-undef': 'off',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
      'vue/multi-word-component-names': 'off',
    },
  },
  {
    files: ['frontend/**/*.{ts,vue}'],
    ignores: ['frontend/client/**', 'frontend/calls/**'],
    rules: { 'no-restricted-imports': ['error', sdkOnlyInClient] },
  },
  {
    files: ['frontend/client/**/*.{ts,vue}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [sdkOnlyInClient.patterns[1]] }],
    },
  },
  {
    files: ['frontend/calls/**/*.{ts,vue}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [sdkOnlyInClient.patterns[0]] }],
    },
  },
  {
    files: ['frontend/games/**/*.ts'],
    ignores: ['frontend/games/**/*.test.ts'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'window', message: 'Game rules must not touch the page.' },
        { name: 'document', message: 'Game rules must not touch the page.' },
      ],
    },
  },
  {
    files: ['frontend/**/*.{ts,vue}'],
    ignores: ['frontend/client/**', '**/*.test.ts'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [viaAlias, throughEntry('^(\\.\\./)+client/[^/]+/')] },
      ],
    },
  },
  {
    files: ['frontend/client/*.ts'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [viaAlias, throughEntry(`^\\./(${DOMAINS})/`)] },
      ],
    },
  },
  {
    files: ['frontend/client/*/**/*.{ts,vue}'],
    ignores: ['**/*.test.ts'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [viaAlias, throughEntry(`^\\.\\./(${DOMAINS})/`)] },
      ],
    },
  },
  prettier,
)
